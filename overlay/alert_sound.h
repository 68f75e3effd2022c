// The alert's chime as a WAV file, made once by code: the page needs no sound file from
// anywhere else, and the package carries no audio asset.
#pragma once

#include <string>

namespace lc::overlay {

// A short two-note chime: 16-bit mono PCM at 22,050 Hz, under a second.
std::string alert_wav();

} // namespace lc::overlay
