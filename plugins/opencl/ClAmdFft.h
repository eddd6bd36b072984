// The transform library's entry points under the names this plug-in uses, on the OpenCL FFT
// library of the system (the successor of the vendor runtime, with the same calls and constants
// under its own prefix). Only what the plug-in calls is mapped.
#ifndef WAVORA_OPENCL_CL_AMD_FFT_H
#define WAVORA_OPENCL_CL_AMD_FFT_H

#ifndef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 120
#endif
#include <clFFT.h>

typedef clfftStatus clAmdFftStatus;
typedef clfftPlanHandle clAmdFftPlanHandle;
typedef clfftSetupData clAmdFftSetupData;
typedef clfftDim clAmdFftDim;

#define CLAMDFFT_SUCCESS CLFFT_SUCCESS
#define CLAMDFFT_2D CLFFT_2D
#define CLAMDFFT_SINGLE CLFFT_SINGLE
#define CLAMDFFT_INPLACE CLFFT_INPLACE
#define CLAMDFFT_COMPLEX_INTERLEAVED CLFFT_COMPLEX_INTERLEAVED
#define CLAMDFFT_BACKWARD CLFFT_BACKWARD

inline clAmdFftStatus clAmdFftSetup(const clAmdFftSetupData* setupData)
{
    return clfftSetup(setupData);
}

inline clAmdFftStatus clAmdFftTeardown()
{
    return clfftTeardown();
}

inline clAmdFftStatus clAmdFftCreateDefaultPlan(clAmdFftPlanHandle* plan, cl_context context,
                                                clAmdFftDim dim, const size_t* lengths)
{
    return clfftCreateDefaultPlan(plan, context, dim, lengths);
}

inline clAmdFftStatus clAmdFftSetPlanPrecision(clAmdFftPlanHandle plan, clfftPrecision precision)
{
    return clfftSetPlanPrecision(plan, precision);
}

inline clAmdFftStatus clAmdFftSetResultLocation(clAmdFftPlanHandle plan,
                                                clfftResultLocation location)
{
    return clfftSetResultLocation(plan, location);
}

inline clAmdFftStatus clAmdFftSetLayout(clAmdFftPlanHandle plan, clfftLayout in, clfftLayout out)
{
    return clfftSetLayout(plan, in, out);
}

inline clAmdFftStatus clAmdFftSetPlanBatchSize(clAmdFftPlanHandle plan, size_t batchSize)
{
    return clfftSetPlanBatchSize(plan, batchSize);
}

inline clAmdFftStatus clAmdFftSetPlanScale(clAmdFftPlanHandle plan, clfftDirection direction,
                                           cl_float scale)
{
    return clfftSetPlanScale(plan, direction, scale);
}

inline clAmdFftStatus clAmdFftBakePlan(clAmdFftPlanHandle plan, cl_uint queueCount,
                                       cl_command_queue* queues)
{
    return clfftBakePlan(plan, queueCount, queues, nullptr, nullptr);
}

inline clAmdFftStatus clAmdFftGetTmpBufSize(clAmdFftPlanHandle plan, size_t* size)
{
    return clfftGetTmpBufSize(plan, size);
}

inline clAmdFftStatus clAmdFftEnqueueTransform(clAmdFftPlanHandle plan, clfftDirection direction,
                                               cl_uint queueCount, cl_command_queue* queues,
                                               cl_uint waitCount, const cl_event* waitEvents,
                                               cl_event* outEvents, cl_mem* inputs,
                                               cl_mem* outputs, cl_mem tmpBuffer)
{
    return clfftEnqueueTransform(plan, direction, queueCount, queues, waitCount, waitEvents,
                                 outEvents, inputs, outputs, tmpBuffer);
}

inline clAmdFftStatus clAmdFftDestroyPlan(clAmdFftPlanHandle* plan)
{
    return clfftDestroyPlan(plan);
}

#endif
