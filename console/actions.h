// The menu's actions, one per option. Each reads its values into the
// state, calls the driver and shows the result. Each returns true when the
// console goes on, and false when input ended or a stop was asked for
// while it read, so that the run closes at once.
#ifndef ZOR3DOF_ACTIONS_H
#define ZOR3DOF_ACTIONS_H

#include "console_state.h"

// Platform actions, options 1 to 5 and 8.
bool sendCommandAction(ConsoleState& state);
bool sendPositionAction(ConsoleState& state);
bool platformStatusAction(ConsoleState& state);
bool driverStatusAction(ConsoleState& state);
bool motionParametersAction(ConsoleState& state);
bool readPlatformParametersAction(ConsoleState& state);

// Live rumble loops, options 6 and 7; each ends on Enter.
bool manualRumbleAction(ConsoleState& state);
bool rumbleEffectAction(ConsoleState& state);

#endif
