#include "tessera/core/seed_host_app.h"
#include "tessera/listeners/advert_query_handler.h"
#include "tessera/listeners/query_request.h"
#include "tests/fuzz/wire/fuzz_targets.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The one published file: CID 00 01 02 .. 13, with adverts of its own.
class One_File : public Published_File_Lookup {
 public:
  std::optional<Published_File> find_published_by_cid(const std::uint8_t cid[id_size]) const override {
    for (std::size_t i = 0; i < id_size; ++i) {
      if (cid[i] != i) return std::nullopt;
    }
    Published_File file;
    for (std::size_t i = 0; i < id_size; ++i) file.cid[i] = static_cast<std::uint8_t>(i);
    file.buf_adv = "http://ads.example/buffer.swf";
    file.text_adv = "http://ads.example/text";
    return file;
  }
};

struct Answering {
  Answering() {
    app.auth_domains().add("trusted.example", 1);
    app.auth_domains().add("refused.example", 0);
    app.auth_domains().set_default_type(0);
    app.ip_filter().set_default_type(1);
  }
  SeedHostApp app;
  One_File files;
  int referrals = 0;
  Query_Context context{app, "1.0.0.1", files, [this](const std::string&, const Published_File&) { ++referrals; }};
  Advert_Query_Handler handler{context};
};

}  // namespace

int fuzz_advert_query(const std::uint8_t* data, std::size_t size) {
  static Answering answering;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // The log form of outside text holds no control byte: a request cannot forge log lines.
  for (char c : loggable_text(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) std::abort();
  }
  (void)query_request_complete(text);
  const Query_Request request = parse_query_request(text);
  if (request.cid.size() > size || request.referer.size() > size) std::abort();

  // The listener answers only a request with a whole CID; the answer is built for any.
  std::optional<std::string> answer = answering.handler.handle_query_request(request, htonl(0x7F000001));
  if (answer && answer->size() >= Advert_Query_Handler::answer_capacity) std::abort();
  return request.has_valid_cid() ? 1 : 0;
}

#ifdef KX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_advert_query(data, size);
  return 0;
}
#endif
