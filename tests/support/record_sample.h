// A run record with every kind of field filled, for the tests that write
// records and read them back.
#pragma once

#include <string>

#include "run_record.h"

// Two steps: a passed motion step with two measurements and an operator's
// answer, and a failed one with iterations and a value never read.
RunRecord sampleRunRecord(const std::string& runId = "20261218T203000123Z-test-00000001");

// The sample as a version 1 record, which had none of the fields version 2
// added (the park's reason, each step's repeated block ...).
std::string versionOneRecordJson(const std::string& runId = "20261218T203000123Z-test-00000001");
