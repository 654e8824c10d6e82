#ifndef ZOR3DOF_FAULTY_DRIVER_H
#define ZOR3DOF_FAULTY_DRIVER_H

// Makes the entry point hang or crash when ZOR3DOF_FAULT names it.
void faultIfAsked(const char* entryPoint);

#endif
