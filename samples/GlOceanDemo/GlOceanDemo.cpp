// GlOceanDemo: a freeglut host that lets the library draw the whole ocean through its projected
// grid (Ocean::Draw), under a cube-mapped sky, with a keyboard camera. It prints the FFT technique
// in use, the average frame rate every 200 frames and the camera after every key.
//
// For automated runs on slow renderers a further argument "fps-every=N" (N a whole number from 2
// to 200, after the first argument) sets how many frames lie between the frame-rate lines; without
// it the lines come every 200 frames. A run given the argument says so ("Frame rate every N
// frames", after the vsync line) and, when its window is closed, prints the number of frames it
// drew ("Frames drawn: K"), so that a check can count the frame-rate lines against them.
//
// Run it from the folder that holds the binary: the resources folder is "../../Resources/" and the
// sky faces are "../posX.tga" .. "../negZ.tga". The argument "novsync" switches vertical sync off.
//
// Keys: a/d pitch, q/e yaw, w/s roll, r/f altitude up/down, Esc quits at once.
#include <GL/glew.h>
#include <GL/freeglut.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <Wavora/Environment.h>
#include <Wavora/Matrix3.h>
#include <Wavora/Ocean.h>
#include <Wavora/ResourceLoader.h>
#include <Wavora/Vector3.h>
#include <Wavora/WindFetch.h>

#include "Matrices.h"
#include "SkyBox.h"

// Last: Xlib defines macros (None, Bool, Status) that must not reach the headers above.
#include <GL/glx.h>

// ---- Program state --------------------------------------------------------------------------

static Wavora::ResourceLoader* resourceLoader = nullptr;
static Wavora::Environment* environment = nullptr;
static Wavora::Ocean* ocean = nullptr;
static bool oceanFailed = false; // Ocean::Create returned null
static SkyBox* skyBox = nullptr;

// Camera (radians and world units). yaw starts at 2 pi, which gives the identity rotation.
double yaw = 6.2831853;
double pitch = 0.0;
double roll = 0.0;
static double altitude = 25.0;
static const double cameraX = 0.0;

// The aspect ratio of the last viewport with a height.
static double aspect = 800.0 / 600.0;

// Frame-rate report: frames drawn, and the clock at the first frame (0 = not yet taken); a line
// every reportFrames frames.
static unsigned int frameCount = 0;
static unsigned int startTime = 0;
static unsigned int reportFrames = 200;
static bool reportFramesGiven = false;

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

// Whether a GLX extension string lists name as a whole word.
static bool HasGLXExtension(const char* extensions, const char* name)
{
    if (!extensions) return false;
    const std::size_t length = std::strlen(name);
    for (const char* p = extensions; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool startsWord = p == extensions || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// Sets the swap interval of the current window to 0 through whichever GLX swap-control extension
// the display offers. glXGetProcAddress returns an address for any name, so the extension string
// decides. Nothing happens when none is offered.
static void DisableVSync()
{
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable) return;
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));

    typedef void (*SwapIntervalEXT)(Display*, GLXDrawable, int);
    typedef int (*SwapIntervalMESA)(unsigned int);
    typedef int (*SwapIntervalSGI)(int);

    if (HasGLXExtension(extensions, "GLX_EXT_swap_control")) {
        SwapIntervalEXT setInterval = reinterpret_cast<SwapIntervalEXT>(
            glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalEXT")));
        if (setInterval) setInterval(display, drawable, 0);
    } else if (HasGLXExtension(extensions, "GLX_MESA_swap_control")) {
        SwapIntervalMESA setInterval = reinterpret_cast<SwapIntervalMESA>(
            glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalMESA")));
        if (setInterval) setInterval(0);
    } else if (HasGLXExtension(extensions, "GLX_SGI_swap_control")) {
        // Most drivers refuse 0 here; it is the last resort.
        SwapIntervalSGI setInterval = reinterpret_cast<SwapIntervalSGI>(
            glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXSwapIntervalSGI")));
        if (setInterval) setInterval(0);
    }
}

// ---- Set-up -------------------------------------------------------------------------------

// The frame-rate interval from an argument "fps-every=N" after the first one: a whole number from
// 2 to 200 (one frame would time a single frame against itself). Anything else keeps 200 and says so.
static void ReadReportInterval(int argc, char** argv)
{
    static const char kKey[] = "fps-every=";
    for (int i = 2; i < argc; ++i) {
        if (std::strncmp(argv[i], kKey, sizeof kKey - 1) != 0) continue;
        const char* text = argv[i] + sizeof kKey - 1;
        char* end = nullptr;
        const unsigned long frames = std::strtoul(text, &end, 10);
        if (end == text || *end != '\0' || text[0] == '-' || frames < 2 || frames > 200) {
            std::fprintf(stderr, "fps-every=\"%.40s\" is not a number of frames from 2 to 200; "
                                 "the frame rate is reported every 200 frames\n",
                         text);
            continue;
        }
        reportFrames = static_cast<unsigned int>(frames);
        reportFramesGiven = true;
    }
}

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
    if (ocean) std::printf("Using FFT Technique %s\n", ocean->GetFFTTechniqueName());
    return ocean != nullptr;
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
    TranslateMatrix(camera, -cameraX, -altitude, -15.0);

    if (environment) {
        environment->SetCameraMatrix(camera);
        environment->SetProjectionMatrix(projection);
    }
}

// Every 200 frames (or reportFrames) prints the average frame rate since the first frame.
static void CountFrame()
{
    if (startTime == 0) startTime = TimeMilliseconds();
    frameCount++;
    if (frameCount % reportFrames == 0) {
        const unsigned int now = TimeMilliseconds();
        const int elapsed = static_cast<int>(now - startTime);
        // In floating point: an integer quotient would print 0 (and divide by zero within 1 ms).
        const float fps = static_cast<float>(static_cast<double>(frameCount) / static_cast<double>(elapsed) * 1000.0);
        std::printf("Average FPS: %.2f\n", fps);
    }
}

static void RenderFrame()
{
    CountFrame();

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
            const double t = static_cast<double>(TimeMilliseconds()) * 0.001;
            glDepthFunc(GL_LEQUAL);
            ocean->Draw(t, true, true, true);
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

    const double toDegrees = 180.0 / 3.14159265;
    std::printf("Yaw: %.2f Pitch: %.2f Roll: %.2f Altitude: %.2f\n", yaw * toDegrees, pitch * toDegrees,
                roll * toDegrees, altitude);
    glutPostRedisplay();
}

// Runs when the window is closed, with its context still current.
static void Cleanup()
{
    if (reportFramesGiven) std::printf("Frames drawn: %u\n", frameCount);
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
}

int main(int argc, char** argv)
{
    // Line by line, so that the reports show up at once when the output goes to a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    glutInit(&argc, argv);
    ReadReportInterval(argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_DEPTH | GLUT_RGBA);
    glutInitWindowSize(800, 600);
    glutCreateWindow("Wavora OpenGL Sample");

    glewInit();

    if (argc > 1 && std::strcmp(argv[1], "novsync") == 0) {
        std::printf("Disabling vsync...\n");
        DisableVSync();
    }
    if (reportFramesGiven) std::printf("Frame rate every %u frames\n", reportFrames);

    // An ocean the library could not create (its log says why) ends the program with 1.
    if (!InitWavora()) return oceanFailed ? 1 : 0;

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
