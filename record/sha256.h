// SHA-256 of a text, as 64 lower-case hex digits: the fingerprint of a plan
// in the reports, so two runs can be told to have run the same plan, and of
// a run's record in the results database, so two records of one run can
// be told to hold the same.
#ifndef ZOR3DOF_RECORD_SHA256_H
#define ZOR3DOF_RECORD_SHA256_H

#include <string>

std::string sha256Hex(const std::string& bytes);

#endif
