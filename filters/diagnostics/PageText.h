// The property page's text for a media type and for a pin's connection,
// also for hosts without a window, such as a console player.
#pragma once

#include <string>

#include "platform.h"

// The page's text for a media type: the subtype's name, then channels, bits,
// frequency and format tag, and for an extensible format the channel mask and
// subformat; every line ended with "\r\n". Lines whose fields the format
// block is too short to hold are left out.
std::string formatPageText(const AM_MEDIA_TYPE& mediaType);

// The page's text for a pin's connection: S_OK and the text, or the
// ConnectionMediaType failure (e.g. VFW_E_NOT_CONNECTED) with `text` empty.
// For hosts without a window, such as a console player.
HRESULT connectionPageText(IPin* pin, std::string& text);
