// Reference counting, QueryInterface, interface identifiers, the live-object registry and its
// leak report, and the bad-input paths (Release below zero, unknown interfaces).
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestInterfaces.h"
#include "standin/LiveObjects.h"
#include "standin/Log.h"

using namespace WavoraStandIn;

namespace {

class ComObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLogToStderr(false);
        baseline_ = LiveObjectCount();
    }
    void TearDown() override
    {
        EXPECT_EQ(LiveObjectCount(), baseline_) << LeakReport();
        SetLogToStderr(true);
    }
    std::size_t baseline_ = 0;
};

} // namespace

TEST(Hresult, SucceededAndFailedFollowTheSignBit)
{
    struct Case {
        HRESULT hr;
        bool succeeded;
    };
    const Case cases[] = {{S_OK, true},           {S_FALSE, true},       {E_FAIL, false},
                          {E_NOINTERFACE, false}, {E_POINTER, false},    {E_INVALIDARG, false},
                          {E_OUTOFMEMORY, false}, {E_NOTIMPL, false},    {0x7FFFFFFF, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hr);
        EXPECT_EQ(SUCCEEDED(c.hr), c.succeeded);
        EXPECT_EQ(FAILED(c.hr), !c.succeeded);
    }
    // The documented values that callers compare against.
    EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
    EXPECT_EQ(static_cast<std::uint32_t>(E_NOINTERFACE), 0x80004002u);
    EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), 0x80070002u);
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    EXPECT_EQ(HRESULT_CODE(E_INVALIDARG), 0x57);
}

TEST(InterfaceIds, UuidofNamesTheSameIdentifierForTypesPointersAndObjects)
{
    ITestCircle* circle = nullptr;
    EXPECT_TRUE(IsEqualIID(__uuidof(ITestCircle), IID_ITestCircle));
    EXPECT_TRUE(IsEqualIID(__uuidof(circle), IID_ITestCircle));
    EXPECT_TRUE(IsEqualIID(__uuidof(*circle), IID_ITestCircle));
    EXPECT_TRUE(IsEqualIID(__uuidof(IUnknown), IID_IUnknown));
    EXPECT_FALSE(IsEqualIID(IID_ITestCircle, IID_ITestShape));
    EXPECT_TRUE(IID_ITestShape != IID_ITestNamed);
    EXPECT_EQ(IID_IUnknown.Data4[0], 0xC0);
    EXPECT_EQ(IID_IUnknown.Data4[7], 0x46);
}

TEST_F(ComObjectTest, CountsReferencesAndDiesAtZeroOnce)
{
    int finalReleases = 0;
    TestCircle* circle = new TestCircle(2.0, &finalReleases);
    ITestCircle* object = circle;
    EXPECT_EQ(LiveObjectCount("ITestCircle"), 1u);
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->AddRef(), 3u);
    EXPECT_EQ(object->Release(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(finalReleases, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(finalReleases, 1);
    EXPECT_EQ(LiveObjectCount("ITestCircle"), 0u);
}

TEST_F(ComObjectTest, ReleaseOrAddRefAfterDeathIsLoggedAndIgnored)
{
    ScopedLogCapture log;
    int finalReleases = 0;
    ITestCircle* circle = new TestCircle(1.0, &finalReleases);
    EXPECT_EQ(circle->Release(), 0u);
    // The caller's bug: one Release too many, then an AddRef on the dead object.
    EXPECT_EQ(circle->Release(), 0u);
    EXPECT_TRUE(log.Contains("below zero")) << log.Text();
    EXPECT_TRUE(log.Contains("ITestCircle #")) << log.Text();
    EXPECT_EQ(circle->AddRef(), 0u);
    EXPECT_TRUE(log.Contains("AddRef on ITestCircle")) << log.Text();
    void* out = &finalReleases;
    EXPECT_EQ(circle->QueryInterface(IID_IUnknown, &out), E_UNEXPECTED);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(finalReleases, 1);  // the final release ran exactly once
    EXPECT_EQ(LiveObjectCount("ITestCircle"), 0u);
}

TEST_F(ComObjectTest, QueryInterfaceFollowsTheInterfaceChainsAndKeepsOneIdentity)
{
    TestCircle* circle = new TestCircle(1.0);
    ITestCircle* asCircle = circle;

    struct Case {
        const char* name;
        const IID* iid;
        void* expected;
    };
    const Case cases[] = {
        {"itself", &IID_ITestCircle, static_cast<ITestCircle*>(circle)},
        {"parent interface", &IID_ITestShape, static_cast<ITestShape*>(circle)},
        {"second interface", &IID_ITestNamed, static_cast<ITestNamed*>(circle)},
        {"IUnknown is the first interface", &IID_IUnknown,
         static_cast<IUnknown*>(static_cast<ITestCircle*>(circle))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* out = nullptr;
        ASSERT_EQ(asCircle->QueryInterface(*c.iid, &out), S_OK);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(circle->RefCount(), 2u);
        static_cast<IUnknown*>(out)->Release();
    }

    // The same identity from the second interface.
    ITestNamed* named = nullptr;
    ASSERT_EQ(asCircle->QueryInterface(&named), S_OK);
    IUnknown* identityA = nullptr;
    IUnknown* identityB = nullptr;
    ASSERT_EQ(named->QueryInterface(&identityA), S_OK);
    ASSERT_EQ(asCircle->QueryInterface(&identityB), S_OK);
    EXPECT_EQ(identityA, identityB);
    EXPECT_EQ(circle->Identity(), identityA);
    ITestShape* shape = nullptr;
    ASSERT_EQ(named->QueryInterface(IID_PPV_ARGS(&shape)), S_OK);
    EXPECT_EQ(shape, static_cast<ITestShape*>(circle));
    shape->Release();
    EXPECT_STREQ(named->Name(), "circle");
    EXPECT_EQ(circle->RefCount(), 4u);
    identityA->Release();
    identityB->Release();
    named->Release();
    EXPECT_EQ(asCircle->Release(), 0u);
}

TEST_F(ComObjectTest, QueryInterfaceForAnUnknownInterfaceFailsWithALogLine)
{
    ScopedLogCapture log;
    ITestShape* square = new TestSquare();
    void* out = &log;
    EXPECT_EQ(square->QueryInterface(IID_ITestUnrelated, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // A child interface is not implemented by an object of its parent's type.
    ITestCircle* circle = reinterpret_cast<ITestCircle*>(&log);
    EXPECT_EQ(square->QueryInterface(&circle), E_NOINTERFACE);
    EXPECT_EQ(circle, nullptr);
    EXPECT_TRUE(log.Contains("E_NOINTERFACE")) << log.Text();
    EXPECT_TRUE(log.Contains("{6A1F0C04-1D2E-4B3C-9A01-02030405060A}")) << log.Text();
    EXPECT_EQ(square->QueryInterface(IID_ITestShape, nullptr), E_POINTER);
    EXPECT_EQ(square->Release(), 0u);  // no reference was added by the failures
}

TEST_F(ComObjectTest, LeakReportListsLiveObjectsByType)
{
    EXPECT_EQ(LeakReport(), "");
    ITestShape* square = new TestSquare();
    ITestCircle* first = new TestCircle(1.0);
    ITestCircle* second = new TestCircle(2.0);
    second->AddRef();

    const std::vector<LiveObject> live = LiveObjects();
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live[0].type, "ITestShape");
    EXPECT_LT(live[0].id, live[1].id);  // oldest first
    const std::string report = LeakReport();
    const std::string expected = "3 live stand-in objects: ITestCircle x2 (#" +
                                 std::to_string(live[1].id) + " refs 1, #" +
                                 std::to_string(live[2].id) + " refs 2), ITestShape x1 (#" +
                                 std::to_string(live[0].id) + " refs 1)";
    EXPECT_EQ(report, expected);

    square->Release();
    first->Release();
    second->Release();
    EXPECT_EQ(LeakReport().rfind("1 live stand-in object: ITestCircle x1", 0), 0u) << LeakReport();
    second->Release();
    EXPECT_EQ(LeakReport(), "");
}

TEST(ComObjectExit, ObjectsAliveAtExitAreReportedByType)
{
    EXPECT_EXIT(
        {
            ITestCircle* leaked = new TestCircle(1.0);
            leaked->AddRef();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "leak report at exit: 1 live stand-in object: ITestCircle x1 \\(#[0-9]+ refs 2\\)");
}

TEST_F(ComObjectTest, QuarantineFreesDeadObjectsBeyondItsSize)
{
    SetQuarantineSize(2);
    int finalReleases = 0;
    for (int i = 0; i < 5; ++i) (new TestCircle(1.0, &finalReleases))->Release();
    EXPECT_EQ(finalReleases, 5);
    SetQuarantineSize(0);  // frees the rest
    SetQuarantineSize(4096);
}
