#!/usr/bin/env python3
# Writes to standard output the XMP packet an HDR gain map export carries: the
# develop settings of the base image (about a hundred attributes), the gain
# map's hdrgm values (three-channel rdf:Seq lists) and an editor's history
# whose event is a structure held as attributes of its rdf:li. make.sh has
# exiftool write it into an AVIF.
names = """Temperature Tint Exposure2012 Contrast2012 Highlights2012 Shadows2012 Whites2012
Blacks2012 Texture Clarity2012 Dehaze Vibrance Saturation ParametricShadows ParametricDarks
ParametricLights ParametricHighlights ParametricShadowSplit ParametricMidtoneSplit
ParametricHighlightSplit Sharpness SharpenRadius SharpenDetail SharpenEdgeMasking
LuminanceSmoothing ColorNoiseReduction ColorNoiseReductionDetail ColorNoiseReductionSmoothness
HueAdjustmentRed HueAdjustmentOrange HueAdjustmentYellow HueAdjustmentGreen HueAdjustmentAqua
HueAdjustmentBlue HueAdjustmentPurple HueAdjustmentMagenta SaturationAdjustmentRed
SaturationAdjustmentOrange SaturationAdjustmentYellow SaturationAdjustmentGreen
SaturationAdjustmentAqua SaturationAdjustmentBlue SaturationAdjustmentPurple
SaturationAdjustmentMagenta LuminanceAdjustmentRed LuminanceAdjustmentOrange
LuminanceAdjustmentYellow LuminanceAdjustmentGreen LuminanceAdjustmentAqua
LuminanceAdjustmentBlue LuminanceAdjustmentPurple LuminanceAdjustmentMagenta
SplitToningShadowHue SplitToningShadowSaturation SplitToningHighlightHue
SplitToningHighlightSaturation SplitToningBalance ColorGradeMidtoneHue ColorGradeMidtoneSat
ColorGradeShadowLum ColorGradeMidtoneLum ColorGradeHighlightLum ColorGradeBlending
ColorGradeGlobalHue ColorGradeGlobalSat ColorGradeGlobalLum AutoLateralCA LensProfileEnable
LensManualDistortionAmount VignetteAmount DefringePurpleAmount DefringePurpleHueLo
DefringePurpleHueHi DefringeGreenAmount DefringeGreenHueLo DefringeGreenHueHi
PerspectiveUpright PerspectiveVertical PerspectiveHorizontal PerspectiveRotate
PerspectiveAspect PerspectiveScale PerspectiveX PerspectiveY GrainAmount
PostCropVignetteAmount ShadowTint RedHue RedSaturation GreenHue GreenSaturation BlueHue
BlueSaturation ConvertToGrayscale OverrideLookVignette ToneCurveName2012 CameraProfile
HasSettings HDREditMode CurveRefineSaturation""".split()
attrs = "\n".join('    crs:%s="%s"' % (n, "0" if i % 7 else "+0.25") for i, n in enumerate(names))
seqs = ""
for name, value in [("GainMapMin", "0.000000"), ("GainMapMax", "2.321928"), ("Gamma", "1.000000"),
                    ("OffsetSDR", "0.015625"), ("OffsetHDR", "0.015625")]:
    items = "".join("     <rdf:li>%s</rdf:li>\n" % value for _ in range(3))
    seqs += "   <hdrgm:%s>\n    <rdf:Seq>\n%s    </rdf:Seq>\n   </hdrgm:%s>\n" % (name, items, name)
seqs += ("   <hdrgm:HDRCapacityMin>0.000000</hdrgm:HDRCapacityMin>\n"
         "   <hdrgm:HDRCapacityMax>2.321928</hdrgm:HDRCapacityMax>\n")
print('''<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 7.0-c000 1.000000, 0000/00/00-00:00:00        ">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
    xmlns:hdrgm="http://ns.adobe.com/hdr-gain-map/1.0/"
    xmlns:xmp="http://ns.adobe.com/xap/1.0/"
    xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/"
    xmlns:stEvt="http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"
    xmp:CreatorTool="Adobe Photoshop Lightroom Classic 13.1 (Windows)"
    xmpMM:DocumentID="xmp.did:0a1b2c3d-0000-4000-8000-000000000001"
    xmpMM:InstanceID="xmp.iid:0a1b2c3d-0000-4000-8000-000000000002"
%s
    hdrgm:Version="1.0"
    hdrgm:BaseRenditionIsHDR="False">
%s   <xmpMM:History>
    <rdf:Seq>
     <rdf:li
      stEvt:action="saved"
      stEvt:instanceID="xmp.iid:0a1b2c3d-0000-4000-8000-000000000002"
      stEvt:when="2024-01-02T03:04:05+01:00"
      stEvt:softwareAgent="Adobe Photoshop Lightroom Classic 13.1 (Windows)"
      stEvt:changed="/metadata"/>
    </rdf:Seq>
   </xmpMM:History>
  </rdf:Description>
 </rdf:RDF>
</x:xmpmeta>''' % (attrs, seqs))
