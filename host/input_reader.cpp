/*
 * Reads a file or standard input in order through one handle, with a buffer of peeked bytes in
 * front of it. Open comes first; Peek fills the buffer through ReadSome, and Read empties it
 * before it reads the system straight into the caller's memory. `ended` and `interrupted` are kept
 * apart, so a stop is not taken for the end of the input.
 */
#include "host/input_reader.h"

#include <cstring>

#include "host/error_text.h"

CInputReader::~CInputReader() {
  // The standard input handle is borrowed from the process and stays open.
  if (ownsHandle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

HRESULT CInputReader::Open(const std::string &path) {
  displayName = path == "-" ? std::string("standard input") : path;
  if (path == "-") {
    handle = GetStdHandle(STD_INPUT_HANDLE);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return HResultFromWin32(ERROR_INVALID_HANDLE);
  } else {
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return HResultFromWin32(ERROR_DIRECTORY);
    }
    handle = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return HResultFromWin32(GetLastError());
    ownsHandle = true;
  }
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    LARGE_INTEGER size;
    if (GetFileSizeEx(handle, &size)) knownSize = size.QuadPart;
  }
  return S_OK;
}

HRESULT CInputReader::ReadSome(void *buffer, size_t size, size_t &got) {
  got = 0;
  if (ended || size == 0) return S_OK;
  // ReadFile counts in a DWORD, so one call asks for 1 GiB at most; the loops in Peek and Read
  // fetch the rest.
  DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  DWORD done = 0;
  if (!ReadFile(handle, buffer, chunk, &done, nullptr)) {
    DWORD error = GetLastError();
    // The writing end of a pipe went away: the end of the input.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
      ended = true;
      return S_OK;
    }
    if (StopRequested()) {
      interrupted = true;
      return S_OK;
    }
    return HResultFromWin32(error);
  }
  got = done;
  if (got == 0) ended = true;
  return S_OK;
}

HRESULT CInputReader::Peek(size_t size, const uint8_t *&data, size_t &available) {
  // Bytes already consumed go first, so that `data` starts at the next unread one: after Peek(10)
  // and a Read of 4, 6 stay and Peek(8) asks for 2 more.
  if (peekAt > 0) {
    peeked.erase(peeked.begin(), peeked.begin() + static_cast<std::ptrdiff_t>(peekAt));
    peekAt = 0;
  }
  while (peeked.size() < size && !ended && !interrupted) {
    size_t have = peeked.size();
    peeked.resize(size);
    size_t got = 0;
    HRESULT result = ReadSome(peeked.data() + have, size - have, got);
    // Cut back to what arrived, before the failure check, so that filler zeros never pass for
    // input.
    peeked.resize(have + got);
    if (FAILED(result)) return result;
  }
  data = peeked.data();
  available = peeked.size();
  return S_OK;
}

HRESULT CInputReader::Read(void *buffer, size_t size, size_t &got) {
  got = 0;
  uint8_t *out = static_cast<uint8_t *>(buffer);
  if (peekAt < peeked.size()) {
    size_t take = peeked.size() - peekAt;
    if (take > size) take = size;
    std::memcpy(out, peeked.data() + peekAt, take);
    peekAt += take;
    got = take;
    if (peekAt == peeked.size()) {
      peeked.clear();
      peekAt = 0;
    }
  }
  while (got < size && !ended) {
    if (StopRequested()) {
      interrupted = true;
      break;
    }
    size_t some = 0;
    HRESULT result = ReadSome(out + got, size - got, some);
    got += some;
    if (FAILED(result)) {
      // Counts the bytes handed out, not those peeked, and on failure too.
      bytesRead += static_cast<int64_t>(got);
      return result;
    }
    if (interrupted) break;
  }
  bytesRead += static_cast<int64_t>(got);
  return S_OK;
}
