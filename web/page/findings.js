// findings.js: what `boxwalk --check` finds in a file, from its records as
// `--check --json --verbose` writes them: listed under the summary's health,
// each a button that shows its box, and marked on the map at its offset.

// Each severity's sign: a shape as well as a colour, so that an error and a
// warning differ for those who cannot tell the colours apart.
const FINDING_SIGNS = { error: '✖', warning: '▲', info: '●' };
// A severity as the page draws it: one of those, an unknown one as an error.
const shownSeverity = (severity) => (FINDING_SIGNS[severity] ? severity : 'error');

// The findings of a file's check records, in the order the check lists them:
// { severity, rule, offset, message }. A file damaged in its structure (a box
// cut short, a report) has no finding record of it, only its check record's
// problem: it comes first, as an error named by the problem's kind.
function checkFindings(records) {
  const findings = [];
  const verdict = records.find((r) => r.record === 'check');
  if (verdict && verdict.status === 'damaged' && verdict.problem !== 'rule') {
    findings.push({ severity: 'error', rule: verdict.problem, offset: Number(verdict.offset), message: verdict.message });
  }
  for (const r of records) {
    if (r.record === 'finding') findings.push({ severity: r.severity, rule: r.rule, offset: Number(r.offset), message: r.message });
  }
  return findings;
}

// Records of a box: they give its offset and size.
const BOX_RECORDS = ['box', 'container', 'leaf', 'decoded', 'item', 'freeform'];

// The record of the box at `offset`, else of the innermost box that holds it
// (the one that starts last before it, the deepest of those that start there),
// else null.
function boxAt(records, offset) {
  let best = null;
  let bestStart = -1;
  for (const r of records) {
    if (!BOX_RECORDS.includes(r.record) || !isCount(r.offset) || !isCount(r.size)) continue;
    const start = Number(r.offset);
    const end = start + Number(r.size);
    if (offset < start || (offset >= end && offset !== start)) continue;
    if (start > bestStart || (start === bestStart && r.depth > best.depth)) {
      best = r;
      bestStart = start;
    }
  }
  return best;
}

// A finding in words, as `--check --verbose` writes its line (without the path).
const findingText = (f) => `${f.severity} ${f.rule} @ ${f.offset}: ${f.message}`;

// The map's marks of the findings: a point each, at its offset.
const findingMarks = (findings, reveal) => findings.map((f) => ({
  kind: 'finding', severity: shownSeverity(f.severity), sign: FINDING_SIGNS[shownSeverity(f.severity)],
  start: f.offset, end: f.offset,
  title: escapeForTerminal(findingText(f)), reveal: () => reveal(f.offset),
}));

// The list: a button a finding, which shows its box (`reveal(offset)`);
// `where(offset)` names that box.
function renderFindings(findings, reveal, where) {
  const box = element('section', 'findings');
  box.setAttribute('aria-label', 'Findings');
  const errors = findings.filter((f) => f.severity === 'error').length;
  const warnings = findings.filter((f) => f.severity === 'warning').length;
  const count = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  box.append(element('h4', null, `Findings (boxwalk --check --verbose): ${count(errors, 'error')}, ` +
    `${count(warnings, 'warning')}${findings.length > errors + warnings ? `, ${findings.length - errors - warnings} more` : ''}`));
  const list = element('ul');
  for (const f of findings) {
    const button = element('button', `finding finding-${shownSeverity(f.severity)}`);
    button.type = 'button';
    button.dataset.offset = String(f.offset);
    const sign = element('span', 'finding-sign', FINDING_SIGNS[shownSeverity(f.severity)]);
    sign.setAttribute('aria-hidden', 'true');
    const named = where(f.offset);
    button.append(sign, element('span', 'finding-severity', f.severity), ' ',
      element('code', 'finding-rule', escapeForTerminal(f.rule)),
      element('span', 'finding-where', ` @ ${f.offset}${named ? ` (${escapeForTerminal(named)})` : ''}: `),
      element('span', 'finding-message', escapeForTerminal(f.message)));
    button.addEventListener('click', () => reveal(f.offset));
    const item = element('li');
    item.append(button);
    list.append(item);
  }
  box.append(list);
  return box;
}
