// The two URLs published for every file: the play URL that players open and the publish URL
// (the `down_url` of the file's record) that the network's publish host takes.
#pragma once

#include <cstdint>
#include <string>

#include "tessera/core/peer_identity.h"

class SeedHostApp;

// "quma://" host ":" upload port "/" CID text "/" size "/" name. The host is
// `seedhost.qumaurl.host`, or the upload address when that is empty. `name` is the media path;
// its leading '/' is dropped, so that one '/' stands before it.
std::string make_quma_url(const SeedHostApp& app, const std::string& name, const std::string& cid_text,
                          std::uint64_t size);
std::string make_quma_url(const std::string& name, const std::string& cid_text, std::uint64_t size);
// "quma://" host ":" upload port "/": the part every play URL of the service shares, for writers
// of many URLs at once, which read the settings once.
std::string quma_url_prefix(const SeedHostApp& app);
std::string make_quma_url_after(const std::string& prefix, const std::string& name, const std::string& cid_text,
                                std::uint64_t size);

// "http://" domain "/" file name "?fid=" base64(CID, size u64 LE, GCID) "&mid=" mid
// "&threshold=" threshold "&tid=" token "&srcid=" the file's `castfiles.pub.file.type`, at most
// 4095 characters. The domain is `castfiles.pub.domain.url`, the token key
// `castfiles.pub.tid.key` (16 hex digits).
std::string make_publish_url(SeedHostApp& app, const std::string& path, const std::uint8_t cid[20],
                             std::uint64_t size, const std::uint8_t gcid[20], const std::string& mid,
                             int threshold);
std::string make_publish_url(const std::string& path, const std::uint8_t cid[20], std::uint64_t size,
                             const std::uint8_t gcid[20], const std::string& mid, int threshold);

// The token key the settings give; the built-in key when the setting is absent or not 16 hex
// digits (logged).
Tid_Key configured_tid_key(const SeedHostApp& app);
