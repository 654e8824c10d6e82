// The texts both systems' terminal bases write, each system with its own
// line end.
#ifndef ZOR3DOF_TERMBASE_TEXTS_H
#define ZOR3DOF_TERMBASE_TEXTS_H

// After a second stop during a driver call that has not returned. A string
// literal, so that each system joins its line ends to it and writes the
// line in one write from a signal handler.
#define ZOR3DOF_DRIVER_HUNG_TEXT "El driver no ha vuelto de la llamada: no se ha cerrado"

#endif
