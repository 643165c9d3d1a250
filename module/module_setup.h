// What the Tavwrite module registers and makes: the filter's setup data and
// the two factory templates, in this order:
//   0  "Vantrel File Writer"                 CLSID_Tavwriter       CTavwriter
//   1  "Vantrel File Writer Property Page"   CLSID_TavwriterPropertyPage
//                                                                  CTavWriterProp
// The filter registers with merit 0x200000 (MERIT_DO_NOT_USE: automatic graph
// building never picks it; a host adds it by class id) and one input pin,
// "Input", for any media type.
#pragma once

#include "dshow/class_factory.h"
#include "dshow/registration_module.h"

extern const AMOVIESETUP_FILTER kTavwriterSetup;
