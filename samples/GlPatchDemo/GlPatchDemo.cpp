// GlPatchDemo: a freeglut host that draws its own sea geometry, a flat 50 x 50 vertex patch, with
// the library's ocean shading (the patch shader), under a cube-mapped sky, with a keyboard camera.
//
// Run it from the folder that holds the binary: the resources folder is "../../Resources/" and the
// sky faces are "../posX.tga" .. "../negZ.tga".
//
// Keys: a/d pitch, q/e yaw, w/s roll, r/f altitude up/down, Esc quits at once.
#include <GL/glew.h>
#include <GL/freeglut.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <Wavora/Environment.h>
#include <Wavora/Matrix3.h>
#include <Wavora/Ocean.h>
#include <Wavora/ResourceLoader.h>
#include <Wavora/Vector3.h>
#include <Wavora/WindFetch.h>

#include "Matrices.h"
#include "PatchGeometry.h"
#include "SkyBox.h"

// ---- Program state --------------------------------------------------------------------------

static Wavora::ResourceLoader* resourceLoader = nullptr;
static Wavora::Environment* environment = nullptr;
static Wavora::Ocean* ocean = nullptr;
static bool oceanFailed = false; // Ocean::Create returned null
static SkyBox* skyBox = nullptr;

// The patch: vertex and index buffers, and a vertex-array name that is created but never bound
// (the patch is drawn through the client vertex array).
struct PatchGrid {
    GLuint vertexBuffer;
    GLuint indexBuffer;
    GLsizei indexCount;
    GLuint vertexArray;
};
static PatchGrid patchGrid = {0, 0, 0, 0};

// Camera (radians and world units). yaw starts at 2 pi, which gives the identity rotation.
double yaw = 6.2831853;
double pitch = 0.0;
double roll = 0.0;
static double altitude = 10.0;
static const double cameraX = 0.0;

// The aspect ratio of the last viewport with a height.
static double aspect = 800.0 / 600.0;

// ---- Platform stand-ins ------------------------------------------------------------------

// The system's millisecond clock: milliseconds of a steady clock, wrapping at 2^32 as a 32-bit
// millisecond counter does.
static unsigned int TimeMilliseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<unsigned int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// A warning message for the user; on this platform it goes to the standard error stream.
static void ShowWarning(const char* text, const char* caption)
{
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

// ---- Set-up -------------------------------------------------------------------------------

static bool InitWavora()
{
    resourceLoader = new Wavora::ResourceLoader("../../Resources/", false);
    environment = new Wavora::Environment();

    if (environment->Initialize(Wavora::FLAT_Y_UP, Wavora::OPENGL_2, resourceLoader, nullptr, false) != 0) {
        ShowWarning("Failed to initialize Wavora - is the resource path passed in to the ResouceLoader "
                    "constructor valid?",
                    "Wavora error");
        return false;
    }

    Wavora::WindFetch wind;
    wind.SetWind(10.0, 0.0);
    environment->AddWindFetch(wind);

    ocean = Wavora::Ocean::Create(environment, Wavora::FFT_JONSWAP, false, false);
    oceanFailed = ocean == nullptr;
    return ocean != nullptr;
}

static bool CreatePatchGrid()
{
    float* vertices = new float[kPatchVertexCount * 4];
    unsigned int* indices = new unsigned int[kPatchIndexCount];
    FillPatchGeometry(vertices, indices);
    patchGrid.indexCount = kPatchIndexCount;

    glGenVertexArrays(1, &patchGrid.vertexArray);
    glGenBuffers(1, &patchGrid.vertexBuffer);
    glGenBuffers(1, &patchGrid.indexBuffer);

    glBindBuffer(GL_ARRAY_BUFFER, patchGrid.vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, kPatchVertexCount * 4 * sizeof(float), vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, patchGrid.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, kPatchIndexCount * sizeof(unsigned int), indices, GL_STATIC_DRAW);

    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    delete[] vertices;
    delete[] indices;
    return true;
}

// ---- Per frame ----------------------------------------------------------------------------

// Builds the camera and projection from the key-driven angles and the viewport, hands them to the
// environment and returns the sky's view-projection (rotation only).
static void UpdateCamera(double* skyViewProjection)
{
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // In floating point; a window of no height keeps the previous aspect.
    if (viewport[3] > 0) aspect = static_cast<double>(viewport[2]) / static_cast<double>(viewport[3]);

    double projection[16];
    MakePerspectiveMatrix(projection, 30.0, aspect, 10.0, 100000.0);

    double rotation[16];
    MakeCameraRotation(rotation);
    MultiplyMatrices(rotation, projection, skyViewProjection);

    double camera[16];
    for (int i = 0; i < 16; i++) camera[i] = rotation[i];
    TranslateMatrix(camera, -cameraX, -altitude, -20.0);

    if (environment) {
        environment->SetCameraMatrix(camera);
        environment->SetProjectionMatrix(projection);
    }
}

static void RenderFrame()
{
    double skyViewProjection[16];
    UpdateCamera(skyViewProjection);

    // The sky covers the whole colour buffer, so only depth is cleared.
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);

    if (environment) {
        const double s = 1.0 / std::sqrt(2.0);
        environment->SetDirectionalLight(Wavora::Vector3(0.0, s, s), Wavora::Vector3(1.0, 1.0, 1.0));
        environment->SetAmbientLight(Wavora::Vector3(0.3941176470588236, 0.6000000000000001, 0.611764705882353));
        environment->SetEnvironmentMap(Wavora::TextureHandleFromGLName(skyBox ? skyBox->GetCubeMap() : 0),
                                       Wavora::Matrix3());

        if (ocean) {
            const unsigned int milliseconds = TimeMilliseconds();
            ocean->SetDepth(5.0f, Wavora::Vector3(0.0, 1.0, 0.0));
            const double t = static_cast<double>(milliseconds) * 0.001;
            environment->SetSeaLevel(-1.0);
            ocean->UpdateSimulation(t);

            glBindBuffer(GL_ARRAY_BUFFER, patchGrid.vertexBuffer);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, patchGrid.indexBuffer);
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(4, GL_FLOAT, 0, nullptr);
            glDepthFunc(GL_LEQUAL);

            double model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            TranslateMatrix(model, 0.0, -1.0, -10.0);

            ocean->SetPatchShader(t, 16, 0, false, model);

            // The strip's triangles wind clockwise seen from above (the repeated first index of
            // each row pair shifts the strip's alternation), so clockwise is the front face.
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CW);
            glDrawElements(GL_TRIANGLE_STRIP, patchGrid.indexCount, GL_UNSIGNED_INT, nullptr);

            ocean->UnsetPatchShader(0.0, nullptr);
        }
    }

    if (skyBox) skyBox->Draw(skyViewProjection);

    glutSwapBuffers();
    glutPostRedisplay();
}

// ---- Callbacks ------------------------------------------------------------------------------

static void Reshape(int width, int height)
{
    glViewport(0, 0, width, height);
}

static void Keyboard(unsigned char key, int, int)
{
    switch (key) {
    case 27:
        std::exit(0);
    case 'a':
    case 'A':
        pitch -= 0.01;
        break;
    case 'd':
    case 'D':
        pitch += 0.01;
        break;
    case 'q':
    case 'Q':
        yaw += 0.01;
        break;
    case 'e':
    case 'E':
        yaw -= 0.01;
        break;
    case 'w':
    case 'W':
        roll += 0.01;
        break;
    case 's':
    case 'S':
        roll -= 0.01;
        break;
    case 'r':
    case 'R':
        altitude += 10.0;
        break;
    case 'f':
    case 'F':
        altitude -= 10.0;
        break;
    default:
        break;
    }
    glutPostRedisplay();
}

// Runs when the window is closed, with its context still current.
static void Cleanup()
{
    delete ocean;
    ocean = nullptr;
    delete environment;
    environment = nullptr;
    delete resourceLoader;
    resourceLoader = nullptr;

    if (skyBox) {
        skyBox->Release();
        delete skyBox;
        skyBox = nullptr;
    }

    if (patchGrid.vertexBuffer) glDeleteBuffers(1, &patchGrid.vertexBuffer);
    if (patchGrid.indexBuffer) glDeleteBuffers(1, &patchGrid.indexBuffer);
    patchGrid.vertexBuffer = 0;
    patchGrid.indexBuffer = 0;
}

int main(int argc, char** argv)
{
    // Line by line, so that the reports show up at once when the output goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH | GLUT_RGBA);
    glutInitWindowSize(800, 600);
    glutCreateWindow("Wavora OpenGL Sample");

    glewInit();

    // An ocean the library could not create (its log says why) ends the program with 1.
    if (!InitWavora()) return oceanFailed ? 1 : 0;

    CreatePatchGrid();

    skyBox = new SkyBox(0, 0, 0, 0, 0, 0);
    if (skyBox->CreateBuffers()) {
        if (skyBox->LoadCubeMap()) skyBox->CreateShaders();
    }

    glutDisplayFunc(RenderFrame);
    glutReshapeFunc(Reshape);
    glutKeyboardFunc(Keyboard);
    glutCloseFunc(Cleanup);

    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);

    glutMainLoop();
    return 0;
}
