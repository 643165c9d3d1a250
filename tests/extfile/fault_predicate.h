// A file-access predicate that fails on request: opens of new volumes, short
// and failing writes, failing seeks; and an extended file that uses it.
#pragma once

#include <string>

#include "extfile/extended_file.h"
#include "extfile/file_access_predicate_generic.h"

struct Faults {
  int writableOpensBeforeFailure = -1;  // -1: never fail
  int writesBeforeShortWrite = -1;      // then one write stores only half
  int writesBeforeFailure = -1;         // then writes fail with ERROR_DISK_FULL
  int seeksBeforeFailure = -1;
  // Writes move the file pointer and store only the last byte, so big
  // volume sets cost no disk space.
  bool sparseWrites = false;
};

class CFaultPredicate : public CFileAccessPredicateGeneric {
 public:
  explicit CFaultPredicate(Faults *faults) : faults(faults) {}

  HANDLE Open(const CHeapString &name, BOOL readOnly) override;
  BOOL Write(HANDLE *handle, const void *data, const DWORD *length, DWORD *written) override;
  BOOL Seek(HANDLE *handle, const int64_t *distance, uint64_t *newPosition,
            const DWORD *origin) override;

 private:
  Faults *faults;
};

class CFaultyExtendedFile : public CUtilExtendedFile {
 public:
  Faults faults;

 protected:
  CFileAccessPredicateBase *CreatePredicate() override { return new CFaultPredicate(&faults); }
};

// Opens `name` for writing as the sink does (CREATE_ALWAYS, read and write).
BOOL OpenForWriting(CUtilExtendedFile &file, const std::string &name);
