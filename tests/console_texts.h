// The console's own texts, as the tests expect them byte for byte.
#ifndef ZOR3DOF_CONSOLE_TEXTS_H
#define ZOR3DOF_CONSOLE_TEXTS_H

#include <string>

extern const char kBanner[];
extern const char kPause[];
extern const char kMenu[];
extern const char kClear[];
extern const char kStarted[];
extern const char kStartFailed[];
extern const char kBroadcastIdPrompt[];
extern const char kCommandCodePrompt[];
extern const char kDone[];
// Standard error, when a stop ends the run inside a driver call that never returned.
extern const char kDriverHungLine[];

// The text with CR LF line ends, as a terminal shows it and as Windows text
// mode writes it.
std::string withCrLf(const std::string& text);

#endif
