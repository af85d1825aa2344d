// A publish database as tessera writes it ("published_movies" with 20-byte blob ids), and the
// ids the tests use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fstest {

struct Row {
  std::string gcid_sql;  // an SQL value: X'..' for a blob, or any other literal
  std::string cid_sql;
  std::string size_sql;
  std::string path;
};

// 20 raw bytes: n in the last byte, the rest fixed; and its SQL blob literal.
std::string id(std::uint8_t n);
std::string id_sql(std::uint8_t n);

// (Re)writes the table with the rows, in order; false on an SQL error.
bool write_published(const std::string& file, const std::vector<Row>& rows);

}  // namespace fstest
