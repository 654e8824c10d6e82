// The text of one pass of option 6 after the clear, as the console prints
// it, for the floors of both systems: intensity, then frequency.
#ifndef ZOR3DOF_LIVE_LOOP_FRAME_H
#define ZOR3DOF_LIVE_LOOP_FRAME_H

constexpr char kManualFrameFormat[] =
    "\nMODIFIQUE INTENSIDAD CON 'Q' o 'A'"
    "\nMODIFIQUE FRECUENCIA CON 'W' o 'S'"
    "\n\nIntensidad: %7f"
    "\nFrecuencia: %7f"
    "\n--- PULSE ENTER PARA SALIR ---";

#endif
