// Status codes of the container readers.
#pragma once

enum Media_Status {
  MEDIA_OK = 0,
  MEDIA_OTHER_TAG = 1,     // a chunk or object with another tag was skipped
  MEDIA_IO_ERROR = 3,      // seek or read failure
  MEDIA_INCONSISTENT = 4,  // inconsistent header
  MEDIA_TOO_LARGE = 5,     // chunk or object larger than the reader's buffer
};

// Header walks stop here: real files hold a handful of chunks or objects, and a hostile header
// must not make the reader step through a large file a few bytes at a time.
constexpr unsigned kMostMediaObjectsWalked = 4096;
