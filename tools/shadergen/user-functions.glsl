// The host's shading hooks. The ocean's fragment shaders call these functions; a host that wants
// its own look replaces this file (or points "user-shader-functions-filename" at another one).
// It is compiled as a fragment shader of its own with the same generated header as the ocean's
// shaders (or, in the particle programs, with just the version line) and linked into the
// programs, so it holds no main() and relies on no macro being defined.

// The lit colour of the water at one pixel, before fog: position is the surface point relative to
// the camera (world axes), normal the shading normal and toEye the unit vector to the eye.
// Returns the colour to use.
vec3 user_lighting(vec3 color, vec3 position, vec3 normal, vec3 toEye)
{
    return color;
}

// The final colour and alpha of the water at one pixel, after fog. Returns what is written.
vec4 user_final_color(vec4 color)
{
    return color;
}
