// The driver library the program was linked with (the stand-in, the
// recorder or the vendor's), as a DriverApi. Every call goes through the
// terminal base's driver-call bracket, so a stop during a call is honoured
// when it returns and a hung call ends the program as the bracket says.
#ifndef ZOR3DOF_LINKED_DRIVER_H
#define ZOR3DOF_LINKED_DRIVER_H

#include "driver_api.h"

DriverApi linkedDriver();

#endif
