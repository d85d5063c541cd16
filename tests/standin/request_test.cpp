// The stand-in's request: the misuse reports of the honest server, and the fault
// switches of the request in front of it, which count every operation.
#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <string>
#include <vector>

#include "faulty_request.h"
#include "standin_request.h"
#include "standin_table.h"
#include "support/standin_columns.h"

namespace cfxtest {
namespace {

using cfxstandin::StandinTable;

// The fault switches in front of a query of one cell, X = 1.
class StandinFaultTest : public ::testing::Test {
 protected:
  StandinFaultTest() { server_.SetQuery(&table_); }

  const StandinTable table_ = ColumnOf({std::string("1")});
  cfxstandin::StandinRequest server_;
  cfxstandin::FaultyRequest request_{server_};
};

// The k-th server operation can be made to raise the server's exception or
// std::bad_alloc; operations are counted from 1 across request, query and columns.
TEST_F(StandinFaultTest, FailAtCallRaisesAtExactlyThatOperation) {
  request_.FailAtCall(3, cfxstandin::FaultKind::kServerException);
  CCFXQuery* query = request_.GetQuery();  // 1
  EXPECT_EQ(query->GetRowCount(), 1);      // 2
  try {
    query->GetData(1, 1);  // 3
    ADD_FAILURE() << "no fault";
  } catch (CCFXException*) {
  }
  EXPECT_EQ(request_.operation_count(), 3);

  request_.FailAtCall(4, cfxstandin::FaultKind::kBadAlloc);
  EXPECT_THROW(query->GetColumns(), std::bad_alloc);
}

TEST(StandinMisuseTest, OperationsOutsideTheContractRaiseReports) {
  StandinTable table({"X"});
  cfxstandin::StandinRequest request;
  request.SetQuery(&table);
  auto report_of = [&](auto operation) -> std::string {
    try {
      operation();
    } catch (CCFXException* exception) {
      return static_cast<cfxstandin::StandinException*>(exception)->diagnostic();
    }
    return "no report";
  };
  EXPECT_NE(report_of([&] { request.GetAttribute("VARIABLE"); }).find("does not carry"),
            std::string::npos);
  EXPECT_NE(report_of([&] { request.GetQuery()->GetData(1, 1); }).find("row 1, column 1"),
            std::string::npos);
  EXPECT_NE(report_of([&] { request.ReservedRequestSlot5(); }).find("request slot 5"),
            std::string::npos);
}

// The texts handed out are packed apart from the cells; they must match the cells
// after the buffer has grown many times, in a copy of the table, and for null, empty,
// inline-sized and longer texts alike.
// Positions just outside the table, and the extreme ints, are reported, never read:
// before any read, and after reads of each column (the query keeps the column it last
// read, whose rows it checks alone); reads that switch columns answer each one's cell.
TEST(StandinMisuseTest, GetDataOutsideTheTableIsReported) {
  StandinTable table({"X", "Y"});
  table.AddRow({std::string("1"), std::string("2")});
  table.AddRow({std::string("3"), std::string("4")});
  cfxstandin::StandinRequest request;
  request.SetQuery(&table);
  CCFXQuery* query = request.GetQuery();
  const struct {
    int row, column;
  } outside[] = {{0, 1},  {3, 1},       {1, 0},       {1, 3},       {-1, 1},
                 {1, -1}, {INT_MIN, 1}, {1, INT_MIN}, {INT_MAX, 1}, {1, INT_MAX}};
  const int last_read[] = {0, 1, 2};  // no column read yet, then column 1, then column 2
  for (const int column : last_read) {
    if (column > 0) {
      EXPECT_STREQ(query->GetData(1, column), column == 1 ? "1" : "2");
    }
    for (const auto& position : outside) {
      const std::string expected = "row " + std::to_string(position.row) + ", column " +
                                   std::to_string(position.column) + " of a query with 2 rows";
      try {
        query->GetData(position.row, position.column);
        ADD_FAILURE() << expected << ": no report, column " << column << " read last";
      } catch (CCFXException* exception) {
        EXPECT_NE(
            static_cast<cfxstandin::StandinException*>(exception)->diagnostic().find(expected),
            std::string::npos)
            << expected;
      }
    }
  }
  EXPECT_STREQ(query->GetData(2, 2), "4");
  EXPECT_STREQ(query->GetData(2, 1), "3");
  EXPECT_STREQ(query->GetData(1, 2), "2");
}

// Operations are counted while nothing is armed, so a fault armed in the middle of a
// call lands on the operation of that number; turning everything off again stops it.
TEST_F(StandinFaultTest, CountingGoesOnWhileNothingIsArmed) {
  CCFXQuery* query = request_.GetQuery();  // 1
  query->GetRowCount();                    // 2
  request_.FailAtCall(4, cfxstandin::FaultKind::kBadAlloc);
  std::vector<long long> hooked;
  request_.SetOperationHook([&](cfxstandin::Operation, long long call) { hooked.push_back(call); });
  EXPECT_STREQ(query->GetData(1, 1), "1");             // 3
  EXPECT_THROW(query->GetRowCount(), std::bad_alloc);  // 4
  EXPECT_EQ(hooked, (std::vector<long long>{3}));

  request_.FailAtCall(0, cfxstandin::FaultKind::kBadAlloc);
  request_.SetOperationHook(nullptr);
  query->GetRowCount();  // 5
  EXPECT_EQ(hooked.size(), 1u);
  EXPECT_EQ(request_.operation_count(), 5);
}

}  // namespace
}  // namespace cfxtest
