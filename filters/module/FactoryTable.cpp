// The module's classes, served by DllGetClassObject.
#include "ClassFactory.h"
#include "PropPage.h"
#include "VaAudioRender.h"
#include "Guids.h"
#include "Registration.h"

// An entry whose last field is a setup record also goes to the filter mapper; the page has none
// and gets only its class keys.
CFactoryTemplate g_Templates[] = {
    {L"VaAudioRender", &CLSID_VaAudioRender, VaAudioRender::CreateInstance, nullptr, &g_VaAudioRenderSetup},
    {L"VaAudioRender Properties", &CLSID_VaAudioRenderPropPage, PropPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof g_Templates / sizeof g_Templates[0];
