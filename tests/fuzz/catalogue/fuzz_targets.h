// The catalogue's fuzz targets: each takes one input and returns 0; a fault crashes.
#pragma once

#include <cstddef>
#include <cstdint>

// Media header readers on the input as a media file.
int fuzz_media_readers(const std::uint8_t* data, std::size_t size);
// ".qcid" record readers and filling, the ".md5" side file, forbidden-list and directory index
// readers on the input as those files, and the record's size and time texts.
int fuzz_record_readers(const std::uint8_t* data, std::size_t size);
