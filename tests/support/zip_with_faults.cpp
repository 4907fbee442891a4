// The zip program under the disk fault seam, for the tests only: the program's own code, built
// once more with this entry point in front of it. The shipped zip program has no such way in.
//
// Called as the zip program is (`zip_with_faults <archive> <file>`), with the environment
// variable TAVRIN_ZIP_FAULTS set to "<record>|<kind>|<n>|<error>|<under>": makes the n-th call
// of `kind` (a number of faults::Kind; -1 for none) on paths beginning with `under` fail with
// `error`, runs the zip program, and writes to <record> whether the fault was met and every
// call made, one a line. Its exit status is the zip program's.

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/faults.h"

int ZipProgramMain(int argc, char** argv);

namespace faults = tavrin::platform::faults;

int main(int argc, char** argv) {
  const char* plan = std::getenv("TAVRIN_ZIP_FAULTS");
  if (!plan || !*plan) return ZipProgramMain(argc, argv);
  std::istringstream in(plan);
  std::string record_path, kind, n, error, under;
  std::getline(in, record_path, '|');
  std::getline(in, kind, '|');
  std::getline(in, n, '|');
  std::getline(in, error, '|');
  std::getline(in, under);
  faults::RecordCallsForTesting(true);
  if (std::atoi(kind.c_str()) >= 0) {
    faults::FailCallForTesting(static_cast<faults::Kind>(std::atoi(kind.c_str())),
                               std::atoi(n.c_str()), std::atoi(error.c_str()), under);
  }
  const int status = ZipProgramMain(argc, argv);

  FILE* record = std::fopen(record_path.c_str(), "wb");
  if (!record) return 3;
  std::fprintf(record, "%d\n", faults::FaultMetForTesting() ? 1 : 0);
  for (const faults::Call& c : faults::RecordedCallsForTesting()) {
    std::fprintf(record, "%d\t%d\t%d\t%s\t%s\n", static_cast<int>(c.kind), c.writing ? 1 : 0,
                 c.error, c.path.c_str(), c.target.c_str());
  }
  std::fclose(record);
  return status;
}
