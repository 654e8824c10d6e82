// SHA-256 of a text, as 64 lower-case hex digits: the fingerprint of a plan
// in the reports, so two runs can be told to have run the same plan.
#ifndef ZOR3DOF_PLAN_SHA256_H
#define ZOR3DOF_PLAN_SHA256_H

#include <string>

std::string sha256Hex(const std::string& bytes);

#endif
