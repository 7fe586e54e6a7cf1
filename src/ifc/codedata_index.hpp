// Lookups of the work-type tree code for the property-set readers. Built once per run from
// the loaded table: each lookup the readers make is one hash probe that yields the first
// matching row in table order, never a scan of the table per object.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/table.hpp"

namespace zn::ifc {

class CodedataIndex {
 public:
  // What the readers use of one tree-code row, with the texts they compare made once.
  struct Row {
    std::string code;              // 連続体系管理番号
    std::string answer_code;       // 回答番号 as text
    std::string continuous_name;   // 連続体系名称
    // Whole-number texts of 属性, 区分, 設問 and 回答: the number cut to an integer.
    std::string property, classification, question, answer;
    bool answer_empty = false;       // 回答
    bool answer_is_whole = false;    // `answer` is a whole number written in decimal
    std::string question_name;       // 設問名称 ("" for an empty cell)
    std::string answer_name;         // 回答名称 ("" for an empty cell)
    bool answer_name_empty = false;
    std::string question_name_full;  // full-width forms, for width-blind comparisons
    std::string answer_name_full;
  };

  explicit CodedataIndex(const CodedataTable& table);
  // The maps hold views of the rows' texts: an index is neither copied nor moved.
  CodedataIndex(const CodedataIndex&) = delete;
  CodedataIndex& operator=(const CodedataIndex&) = delete;

  const Row& row(std::uint32_t i) const { return rows_[i]; }
  std::size_t size() const { return rows_.size(); }

  // First row with that 連続体系管理番号.
  const Row* by_code(std::string_view code) const;
  // First row with that 連続体系管理番号 and 回答番号 (compared as text).
  const Row* by_code_answer_code(std::string_view code, std::string_view answer_code) const;
  // First row with that 連続体系管理番号 and 設問名称.
  const Row* by_code_question_name(std::string_view code, std::string_view question_name) const;
  // First row with that 連続体系管理番号, 設問名称 and 回答名称.
  const Row* by_code_question_answer_name(std::string_view code, std::string_view question_name,
                                          std::string_view answer_name) const;
  // First row with that 連続体系管理番号 and 設問名称 whose 回答名称 cell is empty.
  const Row* by_code_question_empty_answer_name(std::string_view code, std::string_view question_name) const;

 private:
  // Keys are views of up to three texts of a row; a lookup builds one from its arguments, so
  // neither building nor looking up allocates a key.
  using Key = std::array<std::string_view, 3>;
  using KeyOf = Key (*)(const Row&);

  // An open-addressing table of row numbers: each slot holds a key's hash and the first row
  // with that key, the key itself being read back from the row. No allocation per entry, so a
  // tree code of a hundred thousand rows is indexed in a few milliseconds.
  class Map {
   public:
    explicit Map(KeyOf key_of) : key_of_(key_of) {}
    void reserve(std::size_t n);
    // Keeps the first row of each key.
    void insert(const std::vector<Row>& rows, std::uint32_t row);
    const Row* find(const std::vector<Row>& rows, const Key& key) const;

   private:
    struct Slot {
      std::uint64_t hash = 0;
      std::uint32_t row = kEmpty;
    };
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    KeyOf key_of_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
  };
  static std::uint64_t hash(const Key& key);

  std::vector<Row> rows_;
  Map by_code_, by_code_answer_code_, by_code_question_, by_code_question_answer_, by_code_question_no_answer_;
};

// The whole-number text of a tree-code cell: a number cut to an integer toward zero ("3" for
// 3.0), a text that reads as a number likewise, any other text as it stands, an empty cell "".
std::string whole_number_text(const Cell& cell);

}  // namespace zn::ifc
