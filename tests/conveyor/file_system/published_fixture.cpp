/*
 * Builds test publish databases by joining one SQL script from the rows and running it in a single
 * kxtest::sqlite_exec call.
 */
#include "published_fixture.h"

#include "tests/support/sqlite_file.h"

namespace fstest {

std::string id(std::uint8_t n) {
  std::string bytes(20, '\0');
  // Bytes 0 to 18 are A0 to B2, so id(1) and id(2) differ only in the last byte.
  for (std::size_t i = 0; i < 19; ++i) bytes[i] = static_cast<char>(0xA0 + i);
  bytes[19] = static_cast<char>(n);
  return bytes;
}

std::string id_sql(std::uint8_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string sql = "X'";
  for (unsigned char c : id(n)) {
    sql += digits[c >> 4];
    sql += digits[c & 15];
  }
  return sql + "'";
}

bool write_published(const std::string& file, const std::vector<Row>& rows) {
  std::string sql = "begin; drop table if exists published_movies; "
                    "create table published_movies( gcid, cid, file_size, file_path );";
  for (const Row& r : rows) {
    // The first three values go in as raw SQL, so a row can hold any literal; only path is quoted
    // here.
    sql += "insert into published_movies values( " + r.gcid_sql + ", " + r.cid_sql + ", " + r.size_sql + ", '" +
           r.path + "' );";
  }
  sql += "commit;";
  return kxtest::sqlite_exec(file, sql);
}

}  // namespace fstest
