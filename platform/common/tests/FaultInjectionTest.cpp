// Fault injection ("the Nth call fails", "every call on this object fails") and the call trace.
#include <gtest/gtest.h>

#include "TestInterfaces.h"
#include "standin/CallTrace.h"
#include "standin/LiveObjects.h"
#include "standin/Log.h"

using namespace WavoraStandIn;

namespace {

class FaultInjectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearFaults();
        ClearCallTrace();
        SetLogToStderr(false);
    }
    void TearDown() override
    {
        ClearFaults();
        SetLogToStderr(true);
    }
};

// Results of `count` CreateTestCircle calls (objects released at once).
std::vector<HRESULT> CreateCircles(int count)
{
    std::vector<HRESULT> results;
    for (int i = 0; i < count; ++i) {
        ITestCircle* circle = reinterpret_cast<ITestCircle*>(0x1);
        const HRESULT hr = CreateTestCircle(1.0, &circle);
        results.push_back(hr);
        if (SUCCEEDED(hr)) {
            circle->Release();
        } else {
            EXPECT_EQ(circle, nullptr);
        }
    }
    return results;
}

} // namespace

TEST_F(FaultInjectionTest, TheNthCallFailsOnceAndOthersSucceed)
{
    ScopedFault fault(FailNthCall("CreateTestCircle", 3, E_OUTOFMEMORY));
    EXPECT_EQ(CreateCircles(5),
              (std::vector<HRESULT>{S_OK, S_OK, E_OUTOFMEMORY, S_OK, S_OK}));
    EXPECT_EQ(fault.Hits(), 1u);
    EXPECT_EQ(LiveObjectCount("ITestCircle"), 0u);
}

TEST_F(FaultInjectionTest, EveryCallOnOneObjectFailsWhileOtherObjectsWork)
{
    TestCircle* a = new TestCircle(1.0);
    TestCircle* b = new TestCircle(2.0);
    ScopedFault fault(FailEveryCall("Scaled", E_INVALIDARG, static_cast<ITestCircle*>(a)));

    double area = 0.0;
    EXPECT_EQ(a->Scaled(2.0, &area), E_INVALIDARG);
    EXPECT_EQ(a->Scaled(3.0, &area), E_INVALIDARG);
    EXPECT_EQ(area, 0.0);
    EXPECT_EQ(b->Scaled(2.0, &area), S_OK);
    EXPECT_DOUBLE_EQ(area, 24.0);
    EXPECT_EQ(fault.Hits(), 2u);

    a->Release();
    b->Release();
}

TEST_F(FaultInjectionTest, RulesMatchFullOrMethodNamesAndEndWithTheirScope)
{
    TestSquare* square = new TestSquare();
    double area = 0.0;
    {
        ScopedFault full(FailEveryCall("ITestShape::Scaled"));
        EXPECT_EQ(square->Scaled(1.0, &area), E_FAIL);
    }
    EXPECT_EQ(square->Scaled(1.0, &area), S_OK);
    {
        ScopedFault other(FailEveryCall("OtherInterface::Scaled"));
        ScopedFault prefix(FailEveryCall("Scale"));
        EXPECT_EQ(square->Scaled(1.0, &area), S_OK);
    }
    // The Nth count of a rule restricted to an object counts only that object's calls.
    TestSquare* other = new TestSquare();
    ScopedFault second(FailNthCall("Scaled", 2, E_ABORT, static_cast<ITestShape*>(square)));
    EXPECT_EQ(other->Scaled(1.0, &area), S_OK);
    EXPECT_EQ(square->Scaled(1.0, &area), S_OK);
    EXPECT_EQ(other->Scaled(1.0, &area), S_OK);
    EXPECT_EQ(square->Scaled(1.0, &area), E_ABORT);
    EXPECT_EQ(square->Scaled(1.0, &area), S_OK);
    square->Release();
    other->Release();
}

TEST_F(FaultInjectionTest, BadRulesAreReportedAndStillFail)
{
    ScopedLogCapture log;
    ScopedFault zeroth(FailNthCall("CreateTestCircle", 0));
    EXPECT_TRUE(log.Contains("calls count from 1")) << log.Text();
    ScopedFault success(FailEveryCall("Scaled", S_FALSE));
    EXPECT_TRUE(log.Contains("injects a success code")) << log.Text();
    EXPECT_EQ(CreateCircles(2), (std::vector<HRESULT>{E_FAIL, S_OK}));
    TestSquare* square = new TestSquare();
    double area = 0.0;
    EXPECT_EQ(square->Scaled(1.0, &area), E_FAIL);
    square->Release();
}

TEST_F(FaultInjectionTest, TraceRecordsCallsObjectsDetailsAndResults)
{
    TestCircle* circle = new TestCircle(1.0);
    ScopedFault fault(FailNthCall("CreateTestCircle", 2));
    CreateCircles(2);
    double area = 0.0;
    circle->Scaled(2.0, &area);
    circle->Scaled(1.0, nullptr);

    const std::vector<TraceEntry> trace = CallTrace();
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(CallTraceNames(), (std::vector<std::string>{"CreateTestCircle", "CreateTestCircle",
                                                          "ITestShape::Scaled",
                                                          "ITestShape::Scaled"}));
    EXPECT_EQ(trace[0].result, S_OK);
    EXPECT_EQ(trace[0].objectId, 0u);
    EXPECT_EQ(trace[1].result, E_FAIL);
    EXPECT_EQ(trace[2].objectId, circle->ObjectId());
    EXPECT_EQ(trace[2].detail, "factor=2.000000");
    EXPECT_EQ(trace[3].result, E_POINTER);  // a failure found after the call was recorded
    EXPECT_LT(trace[0].sequence, trace[3].sequence);

    SetCallTraceCapacity(2);
    EXPECT_EQ(CallTrace().size(), 2u);
    EXPECT_EQ(CallTrace()[0].sequence, trace[2].sequence);
    SetCallTraceCapacity(65536);
    SetCallTraceEnabled(false);
    circle->Scaled(1.0, &area);
    EXPECT_EQ(CallTrace().size(), 2u);
    SetCallTraceEnabled(true);
    circle->Release();
}
