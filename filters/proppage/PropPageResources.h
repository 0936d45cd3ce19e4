/* Resource ids of the property page, shared by the resource script and the
   code, so plain C preprocessor definitions only. */
#pragma once

#define IDD_VAPROPPAGE 102
#define IDS_VAPROPPAGE_TITLE 103
#define IDC_FORMATTEXT 1008
#define IDC_RENDERWHENPAUSED 1021
