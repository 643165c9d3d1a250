/*
 * Describes the filter and its property page to the DirectShow base classes, in the tables used
 * for creating their objects and for registering the module.
 */
#include "module/module_setup.h"

#include "filter/tavwriter.h"
#include "filter/tavwriter_factory.h"
#include "api/tavwriter_guids.h"
#include "proppage/tavwriter_prop.h"

namespace {

const WCHAR kPageName[] = OLESTR("Vantrel File Writer Property Page");
// Not const because the pin structure takes a plain WCHAR pointer.
WCHAR kInputPinName[] = OLESTR("Input");
const WCHAR kConnectsToPin[] = OLESTR("Output");

// Any media type.
const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_NULL, &MEDIASUBTYPE_NULL}};

const AMOVIESETUP_PIN kInputPin[] = {{
    kInputPinName,
    FALSE,  // rendered
    FALSE,  // output
    FALSE,  // zero instances allowed
    FALSE,  // many instances allowed
    &GUID_NULL,
    kConnectsToPin,
    1,
    kInputTypes,
}};

}  // namespace

// This merit keeps the graph builder from picking the filter by itself.
const AMOVIESETUP_FILTER kTavwriterSetup = {&CLSID_Tavwriter, kTavwriterName, MERIT_DO_NOT_USE, 1,
                                            kInputPin};

// The property page has no filter setup, so it is registered as a COM class only.
CFactoryTemplate g_Templates[] = {
    {kTavwriterName, &CLSID_Tavwriter, &CTavwriter::CreateInstance, nullptr, &kTavwriterSetup},
    {kPageName, &CLSID_TavwriterPropertyPage, &CTavWriterProp::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = static_cast<int>(sizeof g_Templates / sizeof g_Templates[0]);
