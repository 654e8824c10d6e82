// The motion tests of a run on its page: a Bode plot per sweep (the pose's
// gain and phase and each actuator's, the limits as bands, a reference
// unit's response under them) and the step responses with their figures
// marked, drawn from the run record.
#ifndef ZOR3DOF_REPORT_MOTION_PAGE_H
#define ZOR3DOF_REPORT_MOTION_PAGE_H

#include <string>

#include "run_record.h"

// The response plot of each motion step of the record, "" when it has none.
std::string motionPlotsHtml(const RunRecord& record);

// One sweep's plot, for the run's page and the results report.
struct BodePlot;
void addSweepCurves(const RecordMotion& motion, BodePlot& plot, bool withActuators);

#endif
