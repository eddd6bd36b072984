// job: vs_3_0 VS 0 -
// real: vs-constants
// real-message: compiles, reads c257: past the device's 256 vertex shader constants
float4 c[258];
float4 VS(float4 p : POSITION) : POSITION { return c[257] * p + c[0]; }
