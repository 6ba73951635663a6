// list.js: the listing's views: its records as a tree, and its text as the
// program writes it.

// Whether a record's line states where it starts: a moov line does, and with
// --all every box line; a report says where, unless it is about the whole file.
function lineStatesOffset(record, all) {
  if (record.record === 'box') return true;
  if (['container', 'leaf', 'decoded', 'item', 'freeform'].includes(record.record)) return all;
  if (record.record === 'report') return !['not_mp4', 'empty_file'].includes(record.report);
  return false;
}

// The listing as a tree (WAI-ARIA tree pattern): arrows move and fold, Home
// and End jump; the focused node's record is shown beside it.
function renderTree(records, all, show) {
  const tree = element('ul', 'tree');
  tree.setAttribute('role', 'tree');
  tree.setAttribute('aria-label', 'Listing as a tree');
  const stack = [];  // [{ depth, item, group, metadata }]
  const opened = [];
  for (const record of records) {
    while (stack.length > 0 && stack[stack.length - 1].depth >= record.depth) stack.pop();
    let parentGroup = tree;
    if (stack.length > 0) {
      const parent = stack[stack.length - 1];
      if (!parent.group) {
        parent.group = element('ul');
        parent.group.setAttribute('role', 'group');
        parent.item.setAttribute('aria-expanded', 'true');
        parent.item.append(parent.group);
      }
      parentGroup = parent.group;
    }
    const item = element('li');
    item.setAttribute('role', 'treeitem');
    item.setAttribute('aria-level', String(stack.length + 1));
    item.tabIndex = -1;
    const row = element('span', 'row');
    row.append(element('span', 'twisty'));
    row.append(element('span', 'label', labelOf(record)));
    // The offset, where the line itself does not give it (the size it always gives).
    const where = recordOffset(record);
    if (where !== undefined && !lineStatesOffset(record, all)) row.append(element('span', 'facts', `@ ${where}`));
    item.append(row);
    item.boxwalkRecord = record;
    item.boxwalkText = labelOf(record).toLowerCase();
    if (holdsMetadata(record)) {
      for (const open of stack) open.metadata = true;
    }
    parentGroup.append(item);
    stack.push({ depth: record.depth, item, group: null });
    opened.push(stack[stack.length - 1]);
  }
  // Open down to the boxes that hold metadata; the rest (sample tables...) folded.
  for (const node of opened) {
    if (node.group) node.item.setAttribute('aria-expanded', String(Boolean(node.metadata)));
  }
  const items = () => [...tree.querySelectorAll('[role=treeitem]')].filter((i) => i.offsetParent !== null);
  const focus = (item, showIt = true) => {
    if (!item) return;
    for (const other of tree.querySelectorAll('[tabindex="0"]')) other.tabIndex = -1;
    for (const other of tree.querySelectorAll('[aria-selected]')) other.removeAttribute('aria-selected');
    item.tabIndex = 0;
    item.setAttribute('aria-selected', 'true');
    item.focus({ preventScroll: !showIt });
    if (showIt) show(item.boxwalkRecord, recordOffset(item.boxwalkRecord));
  };
  const toggle = (item, open) => {
    if (item.hasAttribute('aria-expanded')) item.setAttribute('aria-expanded', String(open));
  };
  const first = tree.querySelector('[role=treeitem]');
  if (first) first.tabIndex = 0;
  // The node of `record` chosen, as a click would, without showing its record;
  // a record the tree has no node of (null) leaves no node chosen.
  tree.boxwalkSelect = (record) => {
    const item = [...tree.querySelectorAll('[role=treeitem]')].find((i) => i.boxwalkRecord === record);
    if (!item) {
      for (const other of tree.querySelectorAll('[aria-selected]')) other.removeAttribute('aria-selected');
      return;
    }
    for (let up = item.parentElement.closest('[role=treeitem]'); up; up = up.parentElement.closest('[role=treeitem]')) {
      up.setAttribute('aria-expanded', 'true');
      up.hidden = false;
    }
    item.hidden = false;
    focus(item, false);
    item.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  };
  // Shows the nodes whose line holds `query`, with the nodes above them.
  tree.boxwalkFilter = (query) => {
    const matches = (item) => {
      let any = query === '' || item.boxwalkText.includes(query);
      const group = item.querySelector(':scope > ul');
      if (group) {
        for (const child of group.children) any = matches(child) || any;
        if (query !== '' && any) item.setAttribute('aria-expanded', 'true');
      }
      item.hidden = !any;
      return any;
    };
    for (const item of tree.children) matches(item);
  };
  tree.addEventListener('click', (event) => {
    const item = event.target.closest('[role=treeitem]');
    if (!item) return;
    if (event.target.closest('.twisty')) toggle(item, item.getAttribute('aria-expanded') !== 'true');
    focus(item);
    event.stopPropagation();
  });
  tree.addEventListener('keydown', (event) => {
    const item = event.target.closest('[role=treeitem]');
    if (!item) return;
    const visible = items();
    const at = visible.indexOf(item);
    const expanded = item.getAttribute('aria-expanded');
    switch (event.key) {
      case 'ArrowDown': focus(visible[at + 1]); break;
      case 'ArrowUp': focus(visible[at - 1]); break;
      case 'Home': focus(visible[0]); break;
      case 'End': focus(visible[visible.length - 1]); break;
      case 'ArrowRight':
        if (expanded === 'false') toggle(item, true);
        else if (expanded === 'true') focus(item.querySelector('[role=treeitem]'));
        break;
      case 'ArrowLeft':
        if (expanded === 'true') toggle(item, false);
        else focus(item.parentElement.closest('[role=treeitem]'));
        break;
      case 'Enter': case ' ':
        toggle(item, expanded === 'false');
        focus(item);
        break;
      default: return;
    }
    event.preventDefault();
  });
  return tree;
}

// The listing, the program's exact bytes, with a button that copies them.
function renderListing(text, all) {
  const box = element('div', 'listing-box');
  const bar = element('div', 'listing-bar');
  bar.append(element('h3', null, all ? 'Listing (boxwalk --all)' : 'Listing (boxwalk)'));
  const copy = element('button', null, 'Copy');
  copy.type = 'button';
  // Shown as a terminal shows it; copied and saved as the program writes it.
  const listing = element('pre', 'listing', terminalText(text));
  listing.boxwalkText = text;
  listing.tabIndex = 0;
  listing.setAttribute('aria-label', all ? 'Listing of boxwalk --all' : 'Listing of boxwalk');
  copy.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(text);
      copy.textContent = 'Copied';
    } catch {
      // No clipboard here (some browsers refuse it to file:// pages): select it to copy by hand.
      getSelection().selectAllChildren(listing);
      copy.textContent = 'Selected: copy with Ctrl+C';
    }
  });
  bar.append(copy);
  box.append(bar, listing);
  return box;
}
