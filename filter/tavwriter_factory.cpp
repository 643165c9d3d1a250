/*
 * Ties the writer's class id and registered name to CTavwriter::CreateInstance in one constant
 * entry.
 */
#include "filter/tavwriter_factory.h"

#include "filter/tavwriter.h"
#include "api/tavwriter_guids.h"

const WCHAR kTavwriterName[] = OLESTR("Vantrel File Writer");

const CFactoryTemplate kTavwriterTemplate = {
    kTavwriterName, &CLSID_Tavwriter, &CTavwriter::CreateInstance, nullptr, nullptr,
};
