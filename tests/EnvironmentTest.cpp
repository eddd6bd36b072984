#include "Environment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "Configuration.h"
#include "GLFunctions.h"
#include "GLTestContext.h"
#include "LogCapture.h"
#include "ResourceLoader.h"
#include "TempDir.h"

using Wavora::Configuration;
using Wavora::Environment;
using Wavora::Matrix3;
using Wavora::Matrix4;
using Wavora::Ocean;
using Wavora::ResourceLoader;
using Wavora::Vector3;
using Wavora::Vector4;

namespace {

const char kNullLoaderMessage[] = "Null ResourceLoader passed into the Environment constructor.";
const char kConfigMessage[] =
    "Wavora.config failed to load - did you set the correct path to the resources folder?";
const char kNoDeviceMessage[] =
    "No device was passed into the Environment constructor, and you're using a DirectX renderer.";

// Deletes through the library's own operator delete.
struct LibraryDelete {
    template <class T>
    void operator()(T* object) const { delete object; }
};
typedef std::unique_ptr<Environment, LibraryDelete> EnvironmentPtr;
typedef std::unique_ptr<ResourceLoader, LibraryDelete> LoaderPtr;

EnvironmentPtr NewEnvironment()
{
    return EnvironmentPtr(new Environment());
}

bool AllGLFunctionsNull()
{
    bool allNull = true;
#define WAVORA_CHECK_NULL(type, name) allNull = allNull && Wavora::name == nullptr;
    WAVORA_GL_FUNCTION_LIST(WAVORA_CHECK_NULL)
#undef WAVORA_CHECK_NULL
    return allNull;
}

bool AllGLFunctionsResolved()
{
    bool all = true;
#define WAVORA_CHECK_SET(type, name) all = all && Wavora::name != nullptr;
    WAVORA_GL_FUNCTION_LIST(WAVORA_CHECK_SET)
#undef WAVORA_CHECK_SET
    return all;
}

// A resources folder holding "Wavora.config" (unless told otherwise) and a loader on it. Every
// test leaves the configuration store released, as it found it.
class EnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Configuration::GetReferenceCount(), 0); }
    void TearDown() override
    {
        EXPECT_EQ(Configuration::GetReferenceCount(), 0);
        Configuration::Clear();
    }

    ResourceLoader* Loader(const std::string& config)
    {
        folder.Write("Wavora.config", config);
        return EmptyLoader();
    }
    ResourceLoader* EmptyLoader()
    {
        if (!loader) loader.reset(new ResourceLoader(folder.Path().c_str(), false));
        return loader.get();
    }

    WavoraTest::TempDir folder;
    LoaderPtr loader;
};

std::string StringValue(const char* key)
{
    const char* value = nullptr;
    return Configuration::GetStringValue(key, value) && value ? value : "<absent>";
}

// An OpenGL perspective (column-major memory, the layout the library takes).
void Perspective(double fovyDegrees, double aspect, double zNear, double zFar, double out[16])
{
    const double f = 1.0 / std::tan(fovyDegrees * 3.14159265358979323846 / 360.0);
    for (int i = 0; i < 16; ++i) out[i] = 0.0;
    out[0] = f / aspect;
    out[5] = f;
    out[10] = (zFar + zNear) / (zNear - zFar);
    out[11] = -1.0;
    out[14] = 2.0 * zFar * zNear / (zNear - zFar);
}

// A view matrix for an eye at `eye`, turned by `angle` radians about z: the inverse of the
// camera's placement (rotation, then translation).
Matrix4 ViewMatrix(const Vector3& eye, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const Matrix4 placement(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, eye.x, eye.y, eye.z, 1);
    return placement.Inverse();
}

// Whether a point lies inside the clip volume of camera x projection, tested in clip space.
bool InsideClipVolume(const Matrix4& camera, const Matrix4& projection, const Vector3& point)
{
    const Vector4 clip = (camera * projection) * Vector4(point, 1.0);
    return clip.w > 0 && std::fabs(clip.x) <= clip.w && std::fabs(clip.y) <= clip.w &&
           std::fabs(clip.z) <= clip.w;
}

} // namespace

TEST_F(EnvironmentTest, ConstructionDefinesEveryField)
{
    EnvironmentPtr environment = NewEnvironment();
    EXPECT_EQ(environment->GetCoordinateSystem(), Wavora::FLAT_Z_UP);
    EXPECT_EQ(environment->GetRenderer(), Wavora::NO_RENDERER);
    EXPECT_EQ(environment->GetResourceLoader(), nullptr);
    EXPECT_EQ(environment->GetDevice(), nullptr);
    EXPECT_EQ(environment->GetPlanarReflectionDisplacementScale(), 0.0f);
    EXPECT_EQ(environment->GetWorldUnits(), 1.0);
    EXPECT_TRUE(environment->GetParallelLoops());
    EXPECT_FALSE(environment->GetOmnidirectionalSpectrum());
    EXPECT_TRUE(environment->GetHeightMapCopy());
    EXPECT_EQ(environment->GetFrustum(), nullptr);
    EXPECT_NE(environment->GetRandomNumberGenerator(), nullptr);
    EXPECT_EQ(environment->GetHeightMapMatrix(), Matrix4());
    EXPECT_EQ(environment->GetEnvironmentMapMatrix(), Matrix3());
    EXPECT_EQ(environment->GetPlanarReflectionMapMatrix(), Matrix3());

    double visibility = 0.0;
    Vector3 fog(9, 9, 9);
    environment->GetAboveWaterVisibility(visibility, fog);
    EXPECT_EQ(visibility, 1e9);
    EXPECT_EQ(fog, Vector3());
    environment->GetBelowWaterVisibility(visibility, fog);
    EXPECT_EQ(visibility, 100.0);
    EXPECT_EQ(fog, Vector3());
}

TEST_F(EnvironmentTest, NullLoaderReturnsTwoAndTakesNoConfigurationReference)
{
    int device = 0;
    WavoraTest::LogCapture log;
    EnvironmentPtr environment = NewEnvironment();
    EXPECT_EQ(environment->Initialize(Wavora::FLAT_Y_UP, Wavora::DIRECT3D11, nullptr, &device, true),
              Environment::INITIALIZE_NULL_RESOURCE_LOADER);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_TRUE(log.Contains(kNullLoaderMessage));

    // The arguments are stored all the same.
    EXPECT_EQ(environment->GetCoordinateSystem(), Wavora::FLAT_Y_UP);
    EXPECT_EQ(environment->GetRenderer(), Wavora::DIRECT3D11);
    EXPECT_EQ(environment->GetDevice(), &device);
    EXPECT_TRUE(environment->GetHDR());
    EXPECT_EQ(Configuration::GetReferenceCount(), 0);
}

TEST_F(EnvironmentTest, MissingConfigurationReturnsOneAndIsRetried)
{
    WavoraTest::LogCapture log;
    EnvironmentPtr environment = NewEnvironment();
    EXPECT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, EmptyLoader(), nullptr,
                                      false),
              Environment::INITIALIZE_CONFIGURATION_NOT_LOADED);
    EXPECT_EQ(log.Count(kConfigMessage), 1);
    EXPECT_EQ(Configuration::GetReferenceCount(), 0);

    // Once the file is there, the next Initialize (of this or another environment) loads it
    // instead of reporting success over an empty store.
    folder.Write("Wavora.config", "fresh-key = 42\n");
    EnvironmentPtr other = NewEnvironment();
    EXPECT_EQ(other->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, EmptyLoader(), nullptr, false),
              Environment::INITIALIZE_OK);
    EXPECT_EQ(StringValue("fresh-key"), "42");
    EXPECT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, EmptyLoader(), nullptr,
                                      false),
              Environment::INITIALIZE_OK);
    EXPECT_EQ(Configuration::GetReferenceCount(), 2);
}

TEST_F(EnvironmentTest, Direct3DWithoutDeviceReturnsThreeAfterLoadingTheConfiguration)
{
    ResourceLoader* resources = Loader("probe=loaded\ndefault-visibility-below=50\n");
    WavoraTest::LogCapture log;
    EnvironmentPtr environment = NewEnvironment();
    EXPECT_EQ(environment->Initialize(Wavora::FLAT_Y_UP, Wavora::DIRECT3D11, resources, nullptr, false),
              Environment::INITIALIZE_NO_DEVICE);
    EXPECT_TRUE(log.Contains(kNoDeviceMessage));
    EXPECT_EQ(StringValue("probe"), "loaded");
    EXPECT_EQ(Configuration::GetReferenceCount(), 1);

    // Any non-null device satisfies Direct3D; the environment only stores it.
    int device = 0;
    EnvironmentPtr withDevice = NewEnvironment();
    EXPECT_EQ(withDevice->Initialize(Wavora::FLAT_Y_UP, Wavora::DIRECT3D9, resources, &device, false),
              Environment::INITIALIZE_OK);
    EXPECT_EQ(withDevice->GetDevice(), &device);
    double visibility = 0.0;
    Vector3 fog;
    withDevice->GetBelowWaterVisibility(visibility, fog);
    EXPECT_EQ(visibility, 50.0);
}

TEST_F(EnvironmentTest, NoRendererNeedsNoGLContextAndResolvesNothing)
{
    Wavora::ResetGLFunctions();
    EnvironmentPtr environment = NewEnvironment();
    EXPECT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, Loader(""), nullptr, false),
              Environment::INITIALIZE_OK);
    EXPECT_TRUE(AllGLFunctionsNull());
    EXPECT_NE(environment->GetFrustum(), nullptr);
}

// An environment releases only the configuration reference it took: deleting one that never
// initialised, or whose Initialize failed, leaves another environment's keys in place.
TEST_F(EnvironmentTest, DeletingReleasesOnlyTheConfigurationReferenceItHolds)
{
    ResourceLoader* resources = Loader("shared-key=kept\n");
    EnvironmentPtr holder = NewEnvironment();
    ASSERT_EQ(holder->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, resources, nullptr, false),
              Environment::INITIALIZE_OK);
    // A repeated Initialize takes no second reference.
    ASSERT_EQ(holder->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, resources, nullptr, false),
              Environment::INITIALIZE_OK);
    EXPECT_EQ(Configuration::GetReferenceCount(), 1);

    NewEnvironment().reset();
    EnvironmentPtr failed = NewEnvironment();
    {
        WavoraTest::LogCapture quiet;
        EXPECT_EQ(failed->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, nullptr, nullptr, false),
                  Environment::INITIALIZE_NULL_RESOURCE_LOADER);
    }
    failed.reset();
    EXPECT_EQ(StringValue("shared-key"), "kept");
    EXPECT_EQ(Configuration::GetReferenceCount(), 1);

    // The last holder clears the store.
    holder.reset();
    EXPECT_EQ(Configuration::GetReferenceCount(), 0);
    EXPECT_EQ(Configuration::GetKeyCount(), 0);
}

TEST_F(EnvironmentTest, VisibilityIsScaledByWorldUnitsAndFogColoursAreNot)
{
    struct Case {
        const char* config;
        double worldUnits;
        double above;
        double below;
        Vector3 fogAbove;
        Vector3 fogBelow;
        bool heightMapCopy;
    };
    const Case cases[] = {
        {"", 1.0, 1e9, 100.0, Vector3(), Vector3(), true},
        // Absent keys keep the presets, which are not rescaled.
        {"unrelated=1\n", 2.0, 1e9, 100.0, Vector3(), Vector3(), true},
        {"default-visibility-below=50\n", 2.0, 1e9, 25.0, Vector3(), Vector3(), true},
        {"default-visibility-above=3000\ndefault-visibility-below=50\n"
         "default-fog-color-above-r=0.25\ndefault-fog-color-above-g=0.5\n"
         "default-fog-color-above-b=1\ndefault-fog-color-below-g=0.75\ndo-height-map-copy=no\n",
         4.0, 750.0, 12.5, Vector3(0.25, 0.5, 1.0), Vector3(0.0, 0.75, 0.0), false},
    };
    for (const Case& c : cases) {
        folder.Write("Wavora.config", c.config);
        EnvironmentPtr environment = NewEnvironment();
        environment->SetWorldUnits(c.worldUnits);
        ASSERT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, EmptyLoader(),
                                          nullptr, false),
                  Environment::INITIALIZE_OK)
            << c.config;
        double visibility = 0.0;
        Vector3 fog;
        environment->GetAboveWaterVisibility(visibility, fog);
        EXPECT_DOUBLE_EQ(visibility, c.above) << c.config;
        EXPECT_EQ(fog, c.fogAbove) << c.config;
        environment->GetBelowWaterVisibility(visibility, fog);
        EXPECT_DOUBLE_EQ(visibility, c.below) << c.config;
        EXPECT_EQ(fog, c.fogBelow) << c.config;
        EXPECT_EQ(environment->GetHeightMapCopy(), c.heightMapCopy) << c.config;
    }
}

// The renderers use 3.912 / visibility as their fog density: a visibility of zero, below zero or
// not a number is logged and the value already held is kept.
TEST_F(EnvironmentTest, UnusableVisibilitiesAreLoggedAndIgnored)
{
    struct Case {
        const char* config;
        double above;
        double below;
        int logged;
    };
    const Case cases[] = {
        {"default-visibility-above=0\ndefault-visibility-below=-5\n", 1e9, 100.0, 2},
        {"default-visibility-above=fog\ndefault-visibility-below=250\n", 1e9, 125.0, 1},
        {"default-visibility-above=nan\ndefault-visibility-below=inf\n", 1e9, 100.0, 2},
        {"default-visibility-above=4000\ndefault-visibility-below=0.5\n", 2000.0, 0.25, 0},
    };
    for (const Case& c : cases) {
        folder.Write("Wavora.config", c.config);
        WavoraTest::LogCapture log;
        EnvironmentPtr environment = NewEnvironment();
        environment->SetWorldUnits(2.0);
        ASSERT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, EmptyLoader(),
                                          nullptr, false),
                  Environment::INITIALIZE_OK)
            << c.config;
        double visibility = 0.0;
        Vector3 fog;
        environment->GetAboveWaterVisibility(visibility, fog);
        EXPECT_DOUBLE_EQ(visibility, c.above) << c.config;
        environment->GetBelowWaterVisibility(visibility, fog);
        EXPECT_DOUBLE_EQ(visibility, c.below) << c.config;
        EXPECT_EQ(log.Count("in Wavora.config: a visibility must be a positive distance."), c.logged)
            << c.config << log.Text();
        EXPECT_EQ(static_cast<int>(log.Lines().size()), c.logged) << c.config << log.Text();
    }
    folder.Write("Wavora.config", "default-visibility-below=0\n");
    WavoraTest::LogCapture log;
    EnvironmentPtr environment = NewEnvironment();
    ASSERT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, EmptyLoader(), nullptr,
                                      false),
              Environment::INITIALIZE_OK);
    EXPECT_TRUE(log.Contains("WAVORA: Ignored default-visibility-below in Wavora.config: a "
                             "visibility must be a positive distance.\n"));
}

TEST_F(EnvironmentTest, WorldUnitsMustBePositive)
{
    WavoraTest::LogCapture log;
    EnvironmentPtr environment = NewEnvironment();
    environment->SetWorldUnits(0.0);
    environment->SetWorldUnits(-3.0);
    environment->SetWorldUnits(std::nan(""));
    EXPECT_EQ(environment->GetWorldUnits(), 1.0);
    EXPECT_EQ(log.Lines().size(), 3u);
    environment->SetWorldUnits(0.5);
    EXPECT_EQ(environment->GetWorldUnits(), 0.5);
}

TEST_F(EnvironmentTest, CameraPositionComesFromTheInverseCameraMatrix)
{
    EnvironmentPtr environment = NewEnvironment();

    const double translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -10, 0, 1};
    environment->SetCameraMatrix(translate);
    EXPECT_EQ(environment->GetCameraPosition(), Vector3(0.0, 10.0, 0.0));
    EXPECT_EQ(environment->GetCameraMatrix(), Matrix4(translate));

    // A turned camera: the eye is where the camera was placed.
    const Vector3 eye(3.0, -4.0, 120.0);
    environment->SetCameraMatrix(ViewMatrix(eye, 0.7).m);
    EXPECT_NEAR(environment->GetCameraPosition().x, eye.x, 1e-9);
    EXPECT_NEAR(environment->GetCameraPosition().y, eye.y, 1e-9);
    EXPECT_NEAR(environment->GetCameraPosition().z, eye.z, 1e-9);

    // Null is logged and ignored.
    {
        WavoraTest::LogCapture log;
        environment->SetCameraMatrix(nullptr);
        environment->SetProjectionMatrix(nullptr);
        EXPECT_EQ(log.Count("Null matrix received in Environment::SetCameraMatrix."), 1);
        EXPECT_EQ(log.Count("Null matrix received in Environment::SetProjectionMatrix."), 1);
    }
    EXPECT_NEAR(environment->GetCameraPosition().z, eye.z, 1e-9);

    // A singular matrix inverts to the identity: the eye goes to the origin.
    const double singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 5, 5, 5, 1};
    environment->SetCameraMatrix(singular);
    EXPECT_EQ(environment->GetCameraPosition(), Vector3());
}

// A NaN or infinite element would make the camera position, the frustum and every query that
// follows NaN: such matrices are refused and the previous ones stay, as does a NaN sea level.
TEST_F(EnvironmentTest, NonFiniteMatricesAndSeaLevelsAreLoggedAndIgnored)
{
    EnvironmentPtr environment = NewEnvironment();
    ASSERT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER,
                                      Loader("k = 1\n"), nullptr, false),
              Environment::INITIALIZE_OK);
    const Vector3 eye(3.0, -4.0, 120.0);
    const Matrix4 camera = ViewMatrix(eye, 0.7);
    double projection[16];
    Perspective(60.0, 1.5, 1.0, 1000.0, projection);
    environment->SetCameraMatrix(camera.m);
    environment->SetProjectionMatrix(projection);
    environment->SetSeaLevel(2.5);
    const Vector3 ahead(3.0, -4.0, 0.0);
    const bool culledBefore = environment->CullSphere(ahead, 1.0);

    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        for (int element : {0, 5, 11, 14, 15}) {
            SCOPED_TRACE(std::to_string(bad) + " at " + std::to_string(element));
            Matrix4 badCamera = camera;
            badCamera.m[element] = bad;
            double badProjection[16];
            for (int i = 0; i < 16; i++) badProjection[i] = projection[i];
            badProjection[element] = bad;

            WavoraTest::LogCapture log;
            environment->SetCameraMatrix(badCamera.m);
            environment->SetProjectionMatrix(badProjection);
            environment->SetSeaLevel(bad);
            EXPECT_EQ(log.Count("Environment::SetCameraMatrix received a matrix with an element "
                                "that is not a finite number; the previous matrix was kept."),
                      1);
            EXPECT_EQ(log.Count("Environment::SetProjectionMatrix received a matrix with an "
                                "element that is not a finite number; the previous matrix was "
                                "kept."),
                      1);
            EXPECT_EQ(log.Count("Environment::SetSeaLevel received a sea level that is not a "
                                "finite number; the previous level was kept."),
                      1);
            EXPECT_EQ(environment->GetCameraMatrix(), camera);
            EXPECT_EQ(environment->GetProjectionMatrix(), Matrix4(projection));
            EXPECT_NEAR(environment->GetCameraPosition().z, eye.z, 1e-9);
            EXPECT_EQ(environment->GetSeaLevel(), 2.5);
            EXPECT_EQ(environment->CullSphere(ahead, 1.0), culledBefore);
        }
    }
}

TEST_F(EnvironmentTest, OnlyASuccessfulInitializeMakesTheEnvironmentReadyForOceans)
{
    int device = 0;
    EnvironmentPtr environment = NewEnvironment();
    EXPECT_FALSE(environment->IsInitialized());
    EXPECT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, nullptr, nullptr, false),
              Environment::INITIALIZE_NULL_RESOURCE_LOADER);
    EXPECT_FALSE(environment->IsInitialized());
    EXPECT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, EmptyLoader(),
                                      nullptr, false),
              Environment::INITIALIZE_CONFIGURATION_NOT_LOADED);
    EXPECT_FALSE(environment->IsInitialized());
    folder.Write("Wavora.config", "k = 1\n");
    EXPECT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, EmptyLoader(),
                                      nullptr, false),
              Environment::INITIALIZE_OK);
    EXPECT_TRUE(environment->IsInitialized());
    // A later failed Initialize (a Direct3D renderer without its device) withdraws it again.
    EXPECT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::DIRECT3D11, EmptyLoader(), nullptr,
                                      false),
              Environment::INITIALIZE_NO_DEVICE);
    EXPECT_FALSE(environment->IsInitialized());
    EXPECT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::DIRECT3D11, EmptyLoader(), &device,
                                      false),
              Environment::INITIALIZE_OK);
    EXPECT_TRUE(environment->IsInitialized());
}

// Identity camera looking down -z with a 90-degree OpenGL perspective, near 1 and far 100.
TEST_F(EnvironmentTest, CullSphereOnAKnownPerspective)
{
    EnvironmentPtr environment = NewEnvironment();
    double projection[16];
    Perspective(90.0, 1.0, 1.0, 100.0, projection);
    environment->SetProjectionMatrix(projection);

    // No frustum before Initialize: nothing is culled.
    EXPECT_FALSE(environment->CullSphere(Vector3(0.0, 0.0, 500.0), 1.0));

    ASSERT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, Loader(""), nullptr,
                                      false),
              Environment::INITIALIZE_OK);
    const Wavora::Frustum* frustum = environment->GetFrustum();
    ASSERT_NE(frustum, nullptr);
    EXPECT_EQ(frustum->numPlanes, 6);

    // The second plane is the left one, x - z >= 0 with a unit normal.
    const Vector4& left = frustum->planes[1];
    EXPECT_NEAR(left.x, 1.0 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(left.z, -1.0 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(left.w, 0.0, 1e-12);

    struct Case {
        const char* name;
        Vector3 center;
        double radius;
        bool culled;
    };
    // A point 2 units outside the left plane and well inside the others.
    const Vector3 inside(0.0, 0.0, -50.0);
    const Vector3 normal(1.0 / std::sqrt(2.0), 0.0, -1.0 / std::sqrt(2.0));
    const double toPlane = 50.0 / std::sqrt(2.0);
    const Case cases[] = {
        {"in front", inside, 1.0, false},
        {"2 units outside the left plane", inside - normal * (toPlane + 2.0), 1.0, true},
        {"straddling the left plane", inside - normal * (toPlane + 0.5), 1.0, false},
        {"behind the eye", Vector3(0.0, 0.0, 5.0), 1.0, true},
        {"beyond the far plane", Vector3(0.0, 0.0, -103.0), 1.0, true},
        {"large sphere around the eye", Vector3(0.0, 0.0, 0.0), 10.0, false},
        // Straddling the near plane stops the test before the left plane would cull it.
        {"straddles near, far outside left", Vector3(-50.0, 0.0, -1.0), 1.5, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(environment->CullSphere(c.center, c.radius), c.culled) << c.name;
    }

    // Points: culled exactly when they lie outside the clip volume.
    const Matrix4 identity;
    for (int i = -6; i <= 6; ++i) {
        for (int j = -6; j <= 6; ++j) {
            for (int k = -2; k <= 12; ++k) {
                const Vector3 point(i * 17.3 + 0.1, j * 13.1 + 0.2, -k * 9.7 + 0.3);
                EXPECT_EQ(environment->CullSphere(point, 1e-9),
                          !InsideClipVolume(identity, Matrix4(projection), point))
                    << point.x << " " << point.y << " " << point.z;
            }
        }
    }
}

// The camera applies before the projection: a moved and turned camera culls in its own frame.
TEST_F(EnvironmentTest, FrustumFollowsTheCamera)
{
    EnvironmentPtr environment = NewEnvironment();
    ASSERT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, Loader(""), nullptr,
                                      false),
              Environment::INITIALIZE_OK);
    double projection[16];
    Perspective(60.0, 1.5, 0.5, 1000.0, projection);
    const Matrix4 view = ViewMatrix(Vector3(100.0, -40.0, 10.0), 1.1);
    environment->SetCameraMatrix(view.m);
    environment->SetProjectionMatrix(projection);

    int culled = 0;
    for (int i = -10; i <= 10; ++i) {
        for (int j = -10; j <= 10; ++j) {
            for (int k = -10; k <= 10; ++k) {
                const Vector3 point(100.0 + i * 31.7, -40.0 + j * 29.3, 10.0 + k * 33.1 + 0.05);
                const bool outside = !InsideClipVolume(view, Matrix4(projection), point);
                EXPECT_EQ(environment->CullSphere(point, 1e-9), outside);
                culled += outside ? 1 : 0;
            }
        }
    }
    EXPECT_GT(culled, 0);
    EXPECT_LT(culled, 21 * 21 * 21);
}

// Matrices set before Initialize are not lost; a repeated Initialize keeps its frustum.
TEST_F(EnvironmentTest, FrustumMadeAfterTheMatricesUsesThemAndIsKept)
{
    EnvironmentPtr environment = NewEnvironment();
    double projection[16];
    Perspective(90.0, 1.0, 1.0, 100.0, projection);
    environment->SetProjectionMatrix(projection);
    ResourceLoader* resources = Loader("");
    ASSERT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, resources, nullptr, false),
              Environment::INITIALIZE_OK);
    const Wavora::Frustum* first = environment->GetFrustum();
    EXPECT_TRUE(environment->CullSphere(Vector3(0.0, 0.0, 5.0), 1.0));

    ASSERT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::NO_RENDERER, resources, nullptr, false),
              Environment::INITIALIZE_OK);
    EXPECT_EQ(environment->GetFrustum(), first);
    EXPECT_TRUE(environment->CullSphere(Vector3(0.0, 0.0, 5.0), 1.0));
    EXPECT_FALSE(environment->CullSphere(Vector3(0.0, 0.0, -5.0), 1.0));
}

TEST_F(EnvironmentTest, UpVectorForEveryCoordinateSystem)
{
    const double atEarthRadius[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -6371009, 1};
    const double atOrigin[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const double aside[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, -4, 0, 1};
    struct Case {
        Wavora::CoordinateSystem system;
        const double* camera;
        Vector3 up;
    };
    const Case cases[] = {
        {Wavora::FLAT_Z_UP, atEarthRadius, Vector3(0, 0, 1)},
        {Wavora::FLAT_Y_UP, atEarthRadius, Vector3(0, 1, 0)},
        {Wavora::FLAT_Y_UP, aside, Vector3(0, 1, 0)},
        {Wavora::SPHERE_Z_UP, atEarthRadius, Vector3(0, 0, 1)},
        {Wavora::SPHERE_Y_UP, atEarthRadius, Vector3(0, 0, 1)},
        {Wavora::ELLIPSOID_Z_UP, aside, Vector3(0.6, 0.8, 0)},
        {Wavora::ELLIPSOID_Y_UP, aside, Vector3(0.6, 0.8, 0)},
        {Wavora::SPHERE_Z_UP, atOrigin, Vector3(0, 0, 0)},
    };
    ResourceLoader* resources = Loader("");
    for (const Case& c : cases) {
        EnvironmentPtr environment = NewEnvironment();
        ASSERT_EQ(environment->Initialize(c.system, Wavora::NO_RENDERER, resources, nullptr, false),
                  Environment::INITIALIZE_OK);
        environment->SetCameraMatrix(c.camera);
        const Vector3 up = environment->GetUpVector();
        EXPECT_NEAR(up.x, c.up.x, 1e-12) << c.system;
        EXPECT_NEAR(up.y, c.up.y, 1e-12) << c.system;
        EXPECT_NEAR(up.z, c.up.z, 1e-12) << c.system;
    }
}

TEST_F(EnvironmentTest, LightsAreStoredAndOutOfRangeColoursWarned)
{
    EnvironmentPtr environment = NewEnvironment();
    WavoraTest::LogCapture log;
    const std::string warning = "You passed in a color to Environment::SetDirectionalLight with a "
                                "component outside the range of 0-1.";

    environment->SetDirectionalLight(Vector3(0.0, 3.0, 4.0), Vector3(1.0, 0.0, 0.5));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(environment->GetLightDirection(), Vector3(0.0, 0.6, 0.8));

    environment->SetDirectionalLight(Vector3(0.0, 0.0, 0.0), Vector3(1.2, 1.0, 1.0));
    EXPECT_EQ(log.Count(warning), 1);
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(environment->GetLightColor(), Vector3(1.2, 1.0, 1.0));
    EXPECT_EQ(environment->GetLightDirection(), Vector3());

    environment->SetDirectionalLight(Vector3(1.0, 0.0, 0.0), Vector3(0.5, -0.1, 0.5));
    EXPECT_EQ(log.Count(warning), 2);

    environment->SetAmbientLight(Vector3(0.1, 0.2, 0.3));
    EXPECT_EQ(environment->GetAmbientColor(), Vector3(0.1, 0.2, 0.3));
}

TEST_F(EnvironmentTest, HostSettersStoreWhatTheLibraryReads)
{
    EnvironmentPtr environment = NewEnvironment();
    int cube = 0, height = 0, reflection = 0;
    const Matrix3 turn(0, 1, 0, -1, 0, 0, 0, 0, 1);
    const Matrix4 scale(0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1, 0, 0.5, 0.5, 0, 1);

    environment->SetEnvironmentMap(&cube, turn);
    environment->SetHeightMap(&height, scale);
    environment->SetPlanarReflectionMap(&reflection, turn.Transpose(), 0.125f);
    environment->SetSeaLevel(-2.5);
    environment->SetOmnidirectionalSpectrum(true);
    environment->SetParallelLoops(false);

    EXPECT_EQ(environment->GetEnvironmentMap(), &cube);
    EXPECT_EQ(environment->GetEnvironmentMapMatrix(), turn);
    EXPECT_EQ(environment->GetHeightMap(), &height);
    EXPECT_EQ(environment->GetHeightMapMatrix(), scale);
    EXPECT_EQ(environment->GetPlanarReflectionMap(), &reflection);
    EXPECT_EQ(environment->GetPlanarReflectionMapMatrix(), turn.Transpose());
    EXPECT_EQ(environment->GetPlanarReflectionDisplacementScale(), 0.125f);
    EXPECT_EQ(environment->GetSeaLevel(), -2.5);
    EXPECT_TRUE(environment->GetOmnidirectionalSpectrum());
    EXPECT_FALSE(environment->GetParallelLoops());

    // OpenGL texture names travel as handles.
    environment->SetEnvironmentMap(Wavora::TextureHandleFromGLName(7u), Matrix3());
    EXPECT_EQ(Wavora::GLNameFromTextureHandle(environment->GetEnvironmentMap()), 7u);
}

// A host generator replaces the owned one and is never deleted by the environment (the sanitizer
// build would report deleting this stack object).
TEST_F(EnvironmentTest, HostRandomGeneratorReplacesTheDefault)
{
    class FixedGenerator : public Wavora::RandomNumberGenerator {
    public:
        double GetRandomDouble(double min, double) override { return min; }
        int GetRandomInt(int min, int) override { return min; }
        void SetRandomSeed(unsigned int) override {}
    };
    FixedGenerator fixed;
    EnvironmentPtr environment = NewEnvironment();
    Wavora::RandomNumberGenerator* owned = environment->GetRandomNumberGenerator();
    EXPECT_EQ(owned->GetRandomInt(0, 32768), 41);

    environment->SetRandomNumberGenerator(&fixed);
    EXPECT_EQ(environment->GetRandomNumberGenerator(), &fixed);
    environment->SetRandomNumberGenerator(nullptr);
    EXPECT_EQ(environment->GetRandomNumberGenerator(), owned);
    environment->SetRandomNumberGenerator(&fixed);
    environment.reset();
}

TEST_F(EnvironmentTest, OceanRegistryIsANonOwningOrderedList)
{
    EnvironmentPtr environment = NewEnvironment();
    // Stand-in addresses: the registry never dereferences them while the oceans are registered.
    int a = 0, b = 0, c = 0;
    Ocean* first = reinterpret_cast<Ocean*>(&a);
    Ocean* second = reinterpret_cast<Ocean*>(&b);
    Ocean* third = reinterpret_cast<Ocean*>(&c);

    environment->RegisterOcean(first);
    environment->RegisterOcean(second);
    environment->RegisterOcean(first);
    environment->RegisterOcean(third);
    environment->UnregisterOcean(first);
    ASSERT_EQ(environment->GetOceans().size(), 2u);
    EXPECT_EQ(environment->GetOceans()[0], second);
    EXPECT_EQ(environment->GetOceans()[1], third);

    environment->UnregisterOcean(first);
    environment->UnregisterOcean(second);
    environment->UnregisterOcean(third);
    EXPECT_TRUE(environment->GetOceans().empty());
}

class EnvironmentGLTest : public WavoraTest::GLCoreTest {
protected:
    void TearDown() override
    {
        EXPECT_EQ(Configuration::GetReferenceCount(), 0);
        Configuration::Clear();
    }
};

TEST_F(EnvironmentGLTest, OpenGLRendererResolvesTheEntryPoints)
{
    WavoraTest::TempDir folder;
    folder.Write("Wavora.config", "");
    LoaderPtr loader(new ResourceLoader(folder.Path().c_str(), false));
    Wavora::ResetGLFunctions();

    EnvironmentPtr environment = NewEnvironment();
    EXPECT_EQ(environment->Initialize(Wavora::FLAT_Z_UP, Wavora::OPENGL_CORE_A, loader.get(), nullptr,
                                      false),
              Environment::INITIALIZE_OK);
    EXPECT_TRUE(AllGLFunctionsResolved());
    environment.reset();
    Wavora::ResetGLFunctions();
}
