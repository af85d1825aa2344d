#include "tessera/core/play_urls.h"

#include "tessera/core/seed_host_app.h"
#include "tests/tessera/config/install_tree.h"

namespace {

const std::string cid_text = "000102030405060708090A0B0C0D0E0F10111213";

class Url_Test : public Install_Tree {
 protected:
  void SetUp() override {
    Install_Tree::SetUp();
    // The CID bytes run from 0x00 to 0x13, the same as cid_text; the GCID bytes run from 0x20 to
    // 0x33, so swapping the two would change the fid.
    for (int i = 0; i < 20; ++i) {
      cid_[i] = static_cast<std::uint8_t>(i);
      gcid_[i] = static_cast<std::uint8_t>(0x20 + i);
    }
    write("dat/monitor.dat", "seedhost.cdn.bind.ip=10.1.2.3\nseedhost.cdn.bind.port=8090\n");
  }

  // An application object over the tree, with `conf` as its main configuration.
  std::unique_ptr<SeedHostApp> app(const std::string& conf) {
    write("conf/seedhost.conf", conf);
    auto a = std::make_unique<SeedHostApp>();
    a->load_monitor_config();
    a->set_config_file_name("../conf/seedhost.conf");
    EXPECT_TRUE(a->load_conf());
    // Must follow load_monitor_config: the address and port it settles come from dat/monitor.dat.
    a->init_upload_bind();
    return a;
  }

  std::uint8_t cid_[20];
  std::uint8_t gcid_[20];
};

}  // namespace

TEST_F(Url_Test, PlayUrl) {
  struct Case {
    const char* conf;
    std::string name;
    std::uint64_t size;
    std::string url;
  } cases[] = {
      {"", "/movies/a.rmvb", 1000, "quma://10.1.2.3:8090/" + cid_text + "/1000/movies/a.rmvb"},
      {"seedhost.qumaurl.host=vod.example.net\n", "/movies/a.rmvb", 5368709127ULL,
       "quma://vod.example.net:8090/" + cid_text + "/5368709127/movies/a.rmvb"},
      {"", "movies/b c.wmv", 1, "quma://10.1.2.3:8090/" + cid_text + "/1/movies/b c.wmv"},
  };
  // A configured host replaces the address but not port 8090. A name without a leading slash gains
  // one, and a blank stays unescaped.
  for (const auto& c : cases) {
    auto a = app(c.conf);
    EXPECT_EQ(make_quma_url(*a, c.name, cid_text, c.size), c.url) << c.conf << c.name;
  }
}

// fid: base64 of CID, size (u64 little-endian) and GCID; tid: MD5 of ~150, the size's low
// word and the key (worked out with independent tools).
TEST_F(Url_Test, PublishUrl) {
  // Gives srcid 3 to files under media/; other/ has no such setting and gets 0.
  write("media/castfiles.conf", "castfiles.pub.file.type=3\n");
  struct Case {
    const char* conf;
    std::string path;
    std::uint64_t size;
    std::string url;
  } cases[] = {
      {"castfiles.pub.domain.url=pub.example.net\n", path("media/a.rmvb"), 1000,
       "http://pub.example.net/a.rmvb?fid=AAECAwQFBgcICQoLDA0ODxAREhPoAwAAAAAAACAhIiMkJSYnKCkqKywtLi8wMTIz"
       "&mid=001&threshold=150&tid=F90A0F3E7D06B3934DC74854691B7AFD&srcid=3"},
      {"castfiles.pub.domain.url=pub.example.net\n", path("other/b.rmvb"), 5368709127ULL,
       "http://pub.example.net/b.rmvb?fid=AAECAwQFBgcICQoLDA0ODxAREhMHAABAAQAAACAhIiMkJSYnKCkqKywtLi8wMTIz"
       "&mid=001&threshold=150&tid=37102180EEE195793E068411FEBCC073&srcid=0"},
      {"castfiles.pub.domain.url=pub.example.net\ncastfiles.pub.tid.key=0102030405060708\n", path("media/a.rmvb"),
       1000,
       "http://pub.example.net/a.rmvb?fid=AAECAwQFBgcICQoLDA0ODxAREhPoAwAAAAAAACAhIiMkJSYnKCkqKywtLi8wMTIz"
       "&mid=001&threshold=150&tid=34B38704867771A26B23298AC8A6F273&srcid=3"},
      // A key that is not 16 hex digits leaves the built-in one.
      {"castfiles.pub.domain.url=pub.example.net\ncastfiles.pub.tid.key=01020304050607zz\n",
       path("media/a.rmvb"), 1000,
       "http://pub.example.net/a.rmvb?fid=AAECAwQFBgcICQoLDA0ODxAREhPoAwAAAAAAACAhIiMkJSYnKCkqKywtLi8wMTIz"
       "&mid=001&threshold=150&tid=F90A0F3E7D06B3934DC74854691B7AFD&srcid=3"},
  };
  // The fid packs 20 + 8 + 20 = 48 bytes, hence 64 base64 characters without padding. Size
  // 5368709127 is 0x140000007: the fid keeps all eight bytes, while the tid takes 0x40000007.
  for (const auto& c : cases) {
    auto a = app(c.conf);
    EXPECT_EQ(make_publish_url(*a, c.path, cid_, c.size, gcid_, "001", 150), c.url) << c.conf << c.path;
    // A second call takes the already loaded settings again.
    EXPECT_EQ(make_publish_url(*a, c.path, cid_, c.size, gcid_, "001", 150), c.url);
  }
}

TEST_F(Url_Test, PublishUrlIsCutAt4095Characters) {
  // The name alone exceeds the limit, so the cut falls inside it and the query is lost.
  auto a = app("");
  std::string url = make_publish_url(*a, "/" + std::string(5000, 'n'), cid_, 1, gcid_, "001", 150);
  EXPECT_EQ(url.size(), 4095u);
  EXPECT_EQ(url.rfind("http://", 0), 0u);
}
