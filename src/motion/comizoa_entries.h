// The operations of the motion-card library, one row each in the library's own order, which is
// also the order in which the binding resolves them: name, result, parameter types. Everything the
// program knows of the card's interface is this list; the entry table (api_comizoa.h), the
// simulated card (comizoa_sim.h) and the test build of the library are generated from it.
//
// The library's `long` is 32 bits wide, HWND is a window handle, and the six record types are the
// library's own, passed through unread.
#pragma once

#include <cstdint>

using cmm_long = std::int32_t;
using cmm_hwnd = void*;
using cmm_handler = void (*)(void*);
// Declared but not defined, so the program can pass pointers to it while the compiler rejects any
// attempt to create one, take its size or read a member. Three rows use it: cmmMstAll_ManScan and
// cmmMstAll_AutoGetData take a pointer, and cmmMstAll_AutoGetBuf returns one. That last row is the
// reason why code generated from the list must use the result column and not assume cmm_long;
// cmmErrParseAxis and cmmErrParseReason, which return a short, are the other exceptions.
struct TCmMstAll;
// Used by cmmAdvEnumMotDevices alone, as a pointer. Since the type stays incomplete here, a caller
// needs storage of the library's real layout from somewhere else; a buffer of guessed size could
// be overrun by the library.
struct TMotDevEnum;
// Used by cmmAdvGetMotDevMap alone. It is a type of its own, distinct from TMotDevEnum, so
// swapping the two pointers in a call is a compile error instead of a misread record.
struct TMotDevMap;
// The digital-I/O counterpart of TMotDevEnum, used by cmmAdvEnumDioDevices alone. Keeping it
// separate stops a motion-device record from being handed to the I/O call.
struct TDioDevEnum;
// The digital-I/O counterpart of TMotDevMap, used by cmmAdvGetDioDevMap alone. Like the other
// records it needs no definition for the slot table, because a function type may name a pointer to
// an incomplete type.
struct TDioDevMap;
// Taken by cmmAdvInitFromCmeBuffer and by cmmAdvInitFromCmeBuffer_MapOnly. The second also takes a
// plain int where most rows say cmm_long; the slot is generated with exactly the type in the row,
// so such a spelling should be kept when the list is edited.
struct TCmeData_V2;

// X(operation, result, (parameter types))
#define COMIZOA_ENTRIES(X) \
  X(cmmGnDeviceLoad, cmm_long, (cmm_long, cmm_long*))                                                       \
  X(cmmGnDeviceUnload, cmm_long, ())                                                                        \
  X(cmmGnDeviceIsLoaded, cmm_long, (cmm_long*))                                                             \
  X(cmmGnDeviceReset, cmm_long, ())                                                                         \
  X(cmmGnInitFromFile, cmm_long, (const char*))                                                             \
  X(cmmGnInitFromFile_MapOnly, cmm_long, (const char*, cmm_long))                                           \
  X(cmmGnSetServoOn, cmm_long, (cmm_long, cmm_long))                                                        \
  X(cmmGnGetServoOn, cmm_long, (cmm_long, cmm_long*))                                                       \
  X(cmmGnSetAlarmRes, cmm_long, (cmm_long, cmm_long))                                                       \
  X(cmmGnGetAlarmRes, cmm_long, (cmm_long, cmm_long*))                                                      \
  X(cmmGnPulseAlarmRes, cmm_long, (cmm_long, cmm_long, cmm_long, cmm_long))                                 \
  X(cmmGnSetSimulMode, cmm_long, (cmm_long, cmm_long))                                                      \
  X(cmmGnGetSimulMode, cmm_long, (cmm_long, cmm_long*))                                                     \
  X(cmmGnPutInternalSTA, cmm_long, (cmm_long))                                                              \
  X(cmmGnSetEmergency, cmm_long, (cmm_long, cmm_long))                                                      \
  X(cmmGnGetEmergency, cmm_long, (cmm_long*))                                                               \
  X(cmmGnBitShift, cmm_long, (cmm_long, cmm_long, cmm_long*))                                               \
  X(cmmCfgSetMioProperty, cmm_long, (cmm_long, cmm_long, cmm_long))                                         \
  X(cmmCfgGetMioProperty, cmm_long, (cmm_long, cmm_long, cmm_long*))                                        \
  X(cmmCfgSetFilter, cmm_long, (cmm_long, cmm_long))                                                        \
  X(cmmCfgGetFilter, cmm_long, (cmm_long, cmm_long*))                                                       \
  X(cmmCfgSetFilterAB, cmm_long, (cmm_long, cmm_long, cmm_long))                                            \
  X(cmmCfgGetFilterAB, cmm_long, (cmm_long, cmm_long, cmm_long*))                                           \
  X(cmmCfgSetInMode, cmm_long, (cmm_long, cmm_long, cmm_long))                                              \
  X(cmmCfgGetInMode, cmm_long, (cmm_long, cmm_long*, cmm_long*))                                            \
  X(cmmCfgSetOutMode, cmm_long, (cmm_long, cmm_long))                                                       \
  X(cmmCfgGetOutMode, cmm_long, (cmm_long, cmm_long*))                                                      \
  X(cmmCfgSetCtrlMode, cmm_long, (cmm_long, cmm_long))                                                      \
  X(cmmCfgGetCtrlMode, cmm_long, (cmm_long, cmm_long*))                                                     \
  X(cmmCfgSetInOutRatio, cmm_long, (cmm_long, double))                                                      \
  X(cmmCfgGetInOutRatio, cmm_long, (cmm_long, double*))                                                     \
  X(cmmCfgSetUnitDist, cmm_long, (cmm_long, double))                                                        \
  X(cmmCfgGetUnitDist, cmm_long, (cmm_long, double*))                                                       \
  X(cmmCfgSetUnitSpeed, cmm_long, (cmm_long, double))                                                       \
  X(cmmCfgGetUnitSpeed, cmm_long, (cmm_long, double*))                                                      \
  X(cmmCfgSetSpeedRange, cmm_long, (cmm_long, double))                                                      \
  X(cmmCfgGetSpeedRange, cmm_long, (cmm_long, double*, double*))                                            \
  X(cmmCfgSetSpeedPattern, cmm_long, (cmm_long, cmm_long, double, double, double))                          \
  X(cmmCfgGetSpeedPattern, cmm_long, (cmm_long, cmm_long*, double*, double*, double*))                      \
  X(cmmCfgSetSpeedPattern_T, cmm_long, (cmm_long, cmm_long, double, double, double))                        \
  X(cmmCfgGetSpeedPattern_T, cmm_long, (cmm_long, cmm_long*, double*, double*, double*))                    \
  X(cmmCfgSetVelCorrRatio, cmm_long, (cmm_long, double))                                                    \
  X(cmmCfgGetVelCorrRatio, cmm_long, (cmm_long, double*))                                                   \
  X(cmmCfgSetMinCorrVel, cmm_long, (cmm_long, double))                                                      \
  X(cmmCfgGetMinCorrVel, cmm_long, (cmm_long, double*))                                                     \
  X(cmmCfgSetMinAccTime, cmm_long, (cmm_long, double, double))                                              \
  X(cmmCfgGetMinAccTime, cmm_long, (cmm_long, double*, double*))                                            \
  X(cmmCfgSetActSpdCheck, cmm_long, (cmm_long, cmm_long))                                                   \
  X(cmmCfgGetActSpdCheck, cmm_long, (cmm_long*, cmm_long*))                                                 \
  X(cmmCfgSetSoftLimit, cmm_long, (cmm_long, cmm_long, double, double))                                     \
  X(cmmCfgGetSoftLimit, cmm_long, (cmm_long, cmm_long*, double*, double*))                                  \
  X(cmmCfgSetRingCntr, cmm_long, (cmm_long, cmm_long, cmm_long, double))                                    \
  X(cmmCfgGetRingCntr, cmm_long, (cmm_long, cmm_long, cmm_long*, double*))                                  \
  X(cmmCfgSetSeqMode, cmm_long, (cmm_long))                                                                 \
  X(cmmCfgGetSeqMode, cmm_long, (cmm_long*))                                                                \
  X(cmmCfgSetManExtLimit, cmm_long, (cmm_long, cmm_long, cmm_long, cmm_long))                               \
  X(cmmCfgGetManExtLimit, cmm_long, (cmm_long, cmm_long, cmm_long*, cmm_long*))                             \
  X(cmmHomeSetConfig, cmm_long, (cmm_long, cmm_long, cmm_long, double, double))                             \
  X(cmmHomeGetConfig, cmm_long, (cmm_long, cmm_long*, cmm_long*, double*, double*))                         \
  X(cmmHomeSetPosClrMode, cmm_long, (cmm_long, cmm_long))                                                   \
  X(cmmHomeGetPosClrMode, cmm_long, (cmm_long, cmm_long*))                                                  \
  X(cmmHomeSetSpeedPattern, cmm_long, (cmm_long, cmm_long, double, double, double, double))                 \
  X(cmmHomeGetSpeedPattern, cmm_long, (cmm_long, cmm_long*, double*, double*, double*, double*))            \
  X(cmmHomeSetSpeedPattern_T, cmm_long, (cmm_long, cmm_long, double, double, double, double))               \
  X(cmmHomeGetSpeedPattern_T, cmm_long, (cmm_long, cmm_long*, double*, double*, double*, double*))          \
  X(cmmHomeMoveStart, cmm_long, (cmm_long, cmm_long))                                                       \
  X(cmmHomeMove, cmm_long, (cmm_long, cmm_long, cmm_long))                                                  \
  X(cmmHomeMoveAll, cmm_long, (cmm_long, cmm_long*, cmm_long*, cmm_long))                                   \
  X(cmmHomeMoveAllStart, cmm_long, (cmm_long, cmm_long*, cmm_long*))                                        \
  X(cmmHomeGetSuccess, cmm_long, (cmm_long, cmm_long*))                                                     \
  X(cmmHomeSetSuccess, cmm_long, (cmm_long, cmm_long))                                                      \
  X(cmmHomeIsBusy, cmm_long, (cmm_long, cmm_long*))                                                         \
  X(cmmHomeWaitDone, cmm_long, (cmm_long, cmm_long))                                                        \
  X(cmmSxSetSpeedRatio, cmm_long, (cmm_long, cmm_long, double, double, double))                             \
  X(cmmSxGetSpeedRatio, cmm_long, (cmm_long, cmm_long*, double*, double*, double*))                         \
  X(cmmSxMoveStart, cmm_long, (cmm_long, double))                                                           \
  X(cmmSxMove, cmm_long, (cmm_long, double, cmm_long))                                                      \
  X(cmmSxMoveToStart, cmm_long, (cmm_long, double))                                                         \
  X(cmmSxMoveTo, cmm_long, (cmm_long, double, cmm_long))                                                    \
  X(cmmSxVMoveStart, cmm_long, (cmm_long, cmm_long))                                                        \
  X(cmmSxStop, cmm_long, (cmm_long, cmm_long, cmm_long))                                                    \
  X(cmmSxStopEmg, cmm_long, (cmm_long))                                                                     \
  X(cmmSxIsDone, cmm_long, (cmm_long, cmm_long*))                                                           \
  X(cmmSxWaitDone, cmm_long, (cmm_long, cmm_long))                                                          \
  X(cmmSxGetTargetPos, cmm_long, (cmm_long, double*))                                                       \
  X(cmmSxOptSetIniSpeed, cmm_long, (cmm_long, double))                                                      \
  X(cmmSxOptGetIniSpeed, cmm_long, (cmm_long, double*))                                                     \
  X(cmmSxSetCorrection, cmm_long, (cmm_long, cmm_long, double, double, cmm_long))                           \
  X(cmmSxGetCorrection, cmm_long, (cmm_long, cmm_long*, double*, double*, cmm_long*))                       \
  X(cmmSxOptSetSyncMode, cmm_long, (cmm_long, cmm_long, cmm_long, cmm_long))                                \
  X(cmmSxOptGetSyncMode, cmm_long, (cmm_long, cmm_long*, cmm_long*, cmm_long*))                             \
  X(cmmSxOptSetSyncOut, cmm_long, (cmm_long, cmm_long, cmm_long, cmm_long))                                 \
  X(cmmSxOptGetSyncOut, cmm_long, (cmm_long, cmm_long*, cmm_long*, cmm_long*))                              \
  X(cmmSxOptSetRdpOffset, cmm_long, (cmm_long, double))                                                     \
  X(cmmSxOptGetRdpOffset, cmm_long, (cmm_long, double*))                                                    \
  X(cmmMxMove, cmm_long, (cmm_long, cmm_long*, double*, cmm_long))                                          \
  X(cmmMxVMoveStart, cmm_long, (cmm_long, cmm_long*, cmm_long*))                                            \
  X(cmmMxMoveStart, cmm_long, (cmm_long, cmm_long*, double*))                                               \
  X(cmmMxMoveTo, cmm_long, (cmm_long, cmm_long*, double*, cmm_long))                                        \
  X(cmmMxMoveToStart, cmm_long, (cmm_long, cmm_long*, double*))                                             \
  X(cmmMxStop, cmm_long, (cmm_long, cmm_long*, cmm_long, cmm_long))                                         \
  X(cmmMxStopEmg, cmm_long, (cmm_long, cmm_long*))                                                          \
  X(cmmMxIsDone, cmm_long, (cmm_long, cmm_long*, cmm_long*))                                                \
  X(cmmMxWaitDone, cmm_long, (cmm_long, cmm_long*, cmm_long))                                               \
  X(cmmIxMapAxes, cmm_long, (cmm_long, cmm_long, cmm_long))                                                 \
  X(cmmIxSetSpeedPattern, cmm_long, (cmm_long, cmm_long, cmm_long, double, double, double))                 \
  X(cmmIxGetSpeedPattern, cmm_long, (cmm_long, cmm_long*, cmm_long*, double*, double*, double*))            \
  X(cmmIxSetSpeedPattern_T, cmm_long, (cmm_long, cmm_long, double, double, double))                         \
  X(cmmIxGetSpeedPattern_T, cmm_long, (cmm_long, cmm_long*, double*, double*, double*))                     \
  X(cmmIxLine, cmm_long, (cmm_long, double*, cmm_long))                                                     \
  X(cmmIxLineStart, cmm_long, (cmm_long, double*))                                                          \
  X(cmmIxLineTo, cmm_long, (cmm_long, double*, cmm_long))                                                   \
  X(cmmIxLineToStart, cmm_long, (cmm_long, double*))                                                        \
  X(cmmIxArcA, cmm_long, (cmm_long, double, double, double, cmm_long))                                      \
  X(cmmIxArcAStart, cmm_long, (cmm_long, double, double, double))                                           \
  X(cmmIxArcATo, cmm_long, (cmm_long, double, double, double, cmm_long))                                    \
  X(cmmIxArcAToStart, cmm_long, (cmm_long, double, double, double))                                         \
  X(cmmIxArcP, cmm_long, (cmm_long, double, double, double, double, cmm_long, cmm_long))                    \
  X(cmmIxArcPStart, cmm_long, (cmm_long, double, double, double, double, cmm_long))                         \
  X(cmmIxArcPTo, cmm_long, (cmm_long, double, double, double, double, cmm_long, cmm_long))                  \
  X(cmmIxArcPToStart, cmm_long, (cmm_long, double, double, double, double, cmm_long))                       \
  X(cmmIxArc3PStart, cmm_long, (cmm_long, double, double, double, double, double))                          \
  X(cmmIxArc3P, cmm_long, (cmm_long, double, double, double, double, double, cmm_long))                     \
  X(cmmIxArc3PToStart, cmm_long, (cmm_long, double, double, double, double, double))                        \
  X(cmmIxArc3PTo, cmm_long, (cmm_long, double, double, double, double, double, cmm_long))                   \
  X(cmmIxIsDone, cmm_long, (cmm_long, cmm_long*))                                                           \
  X(cmmIxWaitDone, cmm_long, (cmm_long, cmm_long))                                                          \
  X(cmmIxStop, cmm_long, (cmm_long, cmm_long, cmm_long))                                                    \
  X(cmmIxStopEmg, cmm_long, (cmm_long))                                                                     \
  X(cmmIxxHelOnceSetSpeed, cmm_long, (cmm_long, cmm_long, cmm_long, double, double, double))                \
  X(cmmIxxHelOnceGetSpeed, cmm_long, (cmm_long, cmm_long*, cmm_long*, double*, double*, double*))           \
  X(cmmIxxHelOnce, cmm_long, (cmm_long, cmm_long, cmm_long*, double*, double, double*, cmm_long))           \
  X(cmmIxxHelOnceStart, cmm_long, (cmm_long, cmm_long, cmm_long*, double*, double, double*))                \
  X(cmmIxxSplineBuild, cmm_long, (double*, cmm_long, double*, cmm_long))                                    \
  X(cmmExVMoveStart, cmm_long, (cmm_long))                                                                  \
  X(cmmExMoveStart, cmm_long, (cmm_long, double))                                                           \
  X(cmmExMoveToStart, cmm_long, (cmm_long, double))                                                         \
  X(cmmPlsrSetInMode, cmm_long, (cmm_long, cmm_long, cmm_long))                                             \
  X(cmmPlsrGetInMode, cmm_long, (cmm_long, cmm_long*, cmm_long*))                                           \
  X(cmmPlsrSetGain, cmm_long, (cmm_long, cmm_long, cmm_long))                                               \
  X(cmmPlsrGetGain, cmm_long, (cmm_long, cmm_long*, cmm_long*))                                             \
  X(cmmPlsrHomeMoveStart, cmm_long, (cmm_long, cmm_long))                                                   \
  X(cmmPlsrMoveStart, cmm_long, (cmm_long, double))                                                         \
  X(cmmPlsrMove, cmm_long, (cmm_long, double, cmm_long))                                                    \
  X(cmmPlsrMoveToStart, cmm_long, (cmm_long, double))                                                       \
  X(cmmPlsrMoveTo, cmm_long, (cmm_long, double, cmm_long))                                                  \
  X(cmmPlsrVMoveStart, cmm_long, (cmm_long))                                                                \
  X(cmmPlsrIsActive, cmm_long, (cmm_long, cmm_long*))                                                       \
  X(cmmMsRegisterSlave, cmm_long, (cmm_long, double, cmm_long))                                             \
  X(cmmMsUnregisterSlave, cmm_long, (cmm_long))                                                             \
  X(cmmMsCheckSlaveState, cmm_long, (cmm_long, cmm_long*))                                                  \
  X(cmmMsGetMasterAxis, cmm_long, (cmm_long, cmm_long*))                                                    \
  X(cmmOverrideSpeedSet, cmm_long, (cmm_long))                                                              \
  X(cmmOverrideSpeedSetAll, cmm_long, (cmm_long, cmm_long*))                                                \
  X(cmmOverrideMove, cmm_long, (cmm_long, double, cmm_long*))                                               \
  X(cmmOverrideMoveTo, cmm_long, (cmm_long, double, cmm_long*))                                             \
  X(cmmLmMapAxes, cmm_long, (cmm_long, cmm_long, cmm_long))                                                 \
  X(cmmLmBeginList, cmm_long, (cmm_long))                                                                   \
  X(cmmLmEndList, cmm_long, (cmm_long))                                                                     \
  X(cmmLmStartMotion, cmm_long, (cmm_long))                                                                 \
  X(cmmLmAbortMotion, cmm_long, (cmm_long))                                                                 \
  X(cmmLmAbortMotionEx, cmm_long, (cmm_long, double))                                                       \
  X(cmmLmIsDone, cmm_long, (cmm_long, cmm_long*))                                                           \
  X(cmmLmWaitDone, cmm_long, (cmm_long, cmm_long))                                                          \
  X(cmmLmCurSequence, cmm_long, (cmm_long, cmm_long*))                                                      \
  X(cmmLmImmediacySet, cmm_long, (cmm_long))                                                                \
  X(cmmLmDoPutOne, cmm_long, (cmm_long, void*, cmm_long, cmm_long))                                         \
  X(cmmLmDoPutMulti, cmm_long, (cmm_long, void*, cmm_long, cmm_long, cmm_long))                             \
  X(cmmLmDoPulseOne, cmm_long, (cmm_long, void*, cmm_long, cmm_long, cmm_long))                             \
  X(cmmLmDoPulseMulti, cmm_long, (cmm_long, void*, cmm_long, cmm_long, cmm_long, cmm_long))                 \
  X(cmmStSetCount, cmm_long, (cmm_long, cmm_long, cmm_long))                                                \
  X(cmmStGetCount, cmm_long, (cmm_long, cmm_long, cmm_long*))                                               \
  X(cmmStSetPosition, cmm_long, (cmm_long, cmm_long, double))                                               \
  X(cmmStGetPosition, cmm_long, (cmm_long, cmm_long, double*))                                              \
  X(cmmStGetSpeed, cmm_long, (cmm_long, cmm_long, double*))                                                 \
  X(cmmStReadMotionState, cmm_long, (cmm_long, cmm_long*))                                                  \
  X(cmmStReadMioStatuses, cmm_long, (cmm_long, cmm_long*))                                                  \
  X(cmmStGetMstString, cmm_long, (cmm_long, char*, cmm_long))                                               \
  X(cmmMstAll_SetCfg, cmm_long, (cmm_long, cmm_long, cmm_long))                                             \
  X(cmmMstAll_GetCfg, cmm_long, (cmm_long*, cmm_long*, cmm_long*))                                          \
  X(cmmMstAll_ManScan, cmm_long, (TCmMstAll*))                                                              \
  X(cmmMstAll_AutoStart, cmm_long, (cmm_long))                                                              \
  X(cmmMstAll_AutoStop, cmm_long, ())                                                                       \
  X(cmmMstAll_AutoGetBuf, TCmMstAll*, ())                                                                   \
  X(cmmMstAll_AutoGetData, cmm_long, (TCmMstAll*, cmm_long))                                                \
  X(cmmMstAll_AutoGetInfo, cmm_long, (cmm_long*, cmm_long*, cmm_long*))                                     \
  X(cmmMstAll_AutoGetInfo2, cmm_long, (cmm_long, cmm_long*, cmm_long*, cmm_long*))                          \
  X(cmmIntSetMask, cmm_long, (cmm_long, cmm_long))                                                          \
  X(cmmIntGetMask, cmm_long, (cmm_long, cmm_long*))                                                         \
  X(cmmIntHandlerSetup, cmm_long, (cmm_long, cmm_handler, unsigned int, void*))                             \
  X(cmmIntHandlerEnable, cmm_long, (cmm_long))                                                              \
  X(cmmIntReadFlag, cmm_long, (cmm_long*, cmm_long*))                                                       \
  X(cmmIntReadErrorStatus, cmm_long, (cmm_long, cmm_long*))                                                 \
  X(cmmIntReadEventStatus, cmm_long, (cmm_long, cmm_long*))                                                 \
  X(cmmLtcIsLatched, cmm_long, (cmm_long, cmm_long*))                                                       \
  X(cmmLtcReadLatch, cmm_long, (cmm_long, cmm_long, double*))                                               \
  X(cmmLtcQue_SetCfg, cmm_long, (cmm_long, cmm_long, cmm_long))                                             \
  X(cmmLtcQue_GetCfg, cmm_long, (cmm_long, cmm_long*, cmm_long*))                                           \
  X(cmmLtcQue_SetEnable, cmm_long, (cmm_long, cmm_long))                                                    \
  X(cmmLtcQue_GetEnable, cmm_long, (cmm_long, cmm_long*))                                                   \
  X(cmmLtcQue_GetItemCount, cmm_long, (cmm_long, cmm_long*))                                                \
  X(cmmLtcQue_ResetItemCount, cmm_long, (cmm_long))                                                         \
  X(cmmLtcQue_Deque, cmm_long, (cmm_long, double*))                                                         \
  X(cmmLtcQue_PeekAt, cmm_long, (cmm_long, cmm_long, double*))                                              \
  X(cmmCmpErrSetConfig, cmm_long, (cmm_long, double, cmm_long))                                             \
  X(cmmCmpErrGetConfig, cmm_long, (cmm_long, double*, cmm_long*))                                           \
  X(cmmCmpGenSetConfig, cmm_long, (cmm_long, cmm_long, cmm_long, cmm_long, double))                         \
  X(cmmCmpGenGetConfig, cmm_long, (cmm_long, cmm_long*, cmm_long*, cmm_long*, cmm_long*))                   \
  X(cmmCmpTrgSetConfig, cmm_long, (cmm_long, cmm_long, cmm_long))                                           \
  X(cmmCmpTrgGetConfig, cmm_long, (cmm_long, cmm_long*, cmm_long*))                                         \
  X(cmmCmpTrgSetOneData, cmm_long, (cmm_long, double))                                                      \
  X(cmmCmpTrgGetCurData, cmm_long, (cmm_long, double*))                                                     \
  X(cmmCmpTrgContRegTable, cmm_long, (cmm_long, double*, cmm_long))                                         \
  X(cmmCmpTrgContBuildTable, cmm_long, (cmm_long, double, double, cmm_long))                                \
  X(cmmCmpTrgContStart, cmm_long, (cmm_long))                                                               \
  X(cmmCmpTrgContStop, cmm_long, (cmm_long))                                                                \
  X(cmmCmpTrgContIsActive, cmm_long, (cmm_long, cmm_long*))                                                 \
  X(cmmCmpTrgHigh_WriteData, cmm_long, (cmm_long, cmm_long, double, double))                                \
  X(cmmCmpTrgHigh_ReadData, cmm_long, (cmm_long, cmm_long*, double*, double*))                              \
  X(cmmCmpTrgHigh_Start, cmm_long, (cmm_long))                                                              \
  X(cmmCmpTrgHigh_Stop, cmm_long, (cmm_long))                                                               \
  X(cmmCmpTrgHigh_Check, cmm_long, (cmm_long, cmm_long*, cmm_long*))                                        \
  X(cmmCmpQue_SetEnable, cmm_long, (cmm_long, cmm_long))                                                    \
  X(cmmCmpQue_GetEnable, cmm_long, (cmm_long, cmm_long*))                                                   \
  X(cmmCmpQue_SetQueSize, cmm_long, (cmm_long, cmm_long))                                                   \
  X(cmmCmpQue_GetQueSize, cmm_long, (cmm_long, cmm_long*))                                                  \
  X(cmmCmpQue_Enque, cmm_long, (cmm_long, cmm_long, cmm_long, cmm_long))                                    \
  X(cmmCmpQue_GetEnqueCnt, cmm_long, (cmm_long, cmm_long*))                                                 \
  X(cmmCmpQue_GetOutCnt, cmm_long, (cmm_long, cmm_long*))                                                   \
  X(cmmCmpQue_SetOutCnt, cmm_long, (cmm_long, cmm_long))                                                    \
  X(cmmCmpQue_SetLtcLinkMode, cmm_long, (cmm_long, cmm_long, cmm_long, cmm_long, cmm_long, cmm_long))       \
  X(cmmCmpQue_GetLtcLinkMode, cmm_long, (cmm_long, cmm_long*, cmm_long*, cmm_long*, cmm_long*, cmm_long*))  \
  X(cmmDiSetInputLogic, cmm_long, (cmm_long, cmm_long))                                                     \
  X(cmmDiGetInputLogic, cmm_long, (cmm_long, cmm_long*))                                                    \
  X(cmmDiGetOne, cmm_long, (cmm_long, cmm_long*))                                                           \
  X(cmmDiGetMulti, cmm_long, (cmm_long, cmm_long, cmm_long*))                                               \
  X(cmmDiGetOneF, cmm_long, (cmm_long, cmm_long, cmm_long*))                                                \
  X(cmmDiGetMultiF, cmm_long, (cmm_long, cmm_long, cmm_long, cmm_long*))                                    \
  X(cmmDoSetOutputLogic, cmm_long, (cmm_long, cmm_long))                                                    \
  X(cmmDoGetOutputLogic, cmm_long, (cmm_long, cmm_long*))                                                   \
  X(cmmDoPutOne, cmm_long, (cmm_long, cmm_long))                                                            \
  X(cmmDoGetOne, cmm_long, (cmm_long, cmm_long*))                                                           \
  X(cmmDoPulseOne, cmm_long, (cmm_long, cmm_long, cmm_long, cmm_long))                                      \
  X(cmmDoPutMulti, cmm_long, (cmm_long, cmm_long, cmm_long))                                                \
  X(cmmDoGetMulti, cmm_long, (cmm_long, cmm_long, cmm_long*))                                               \
  X(cmmDoPulseMulti, cmm_long, (cmm_long, cmm_long, cmm_long, cmm_long, cmm_long))                          \
  X(cmmAdvGetNumAvailAxes, cmm_long, (cmm_long*))                                                           \
  X(cmmAdvGetNumDefinedAxes, cmm_long, (cmm_long*))                                                         \
  X(cmmAdvGetNumAvailDioChan, cmm_long, (cmm_long, cmm_long*))                                              \
  X(cmmAdvGetNumDefinedDioChan, cmm_long, (cmm_long, cmm_long*))                                            \
  X(cmmAdvGetMotDeviceId, cmm_long, (cmm_long, cmm_long*))                                                  \
  X(cmmAdvGetMotDevInstance, cmm_long, (cmm_long, cmm_long*))                                               \
  X(cmmAdvGetDioDeviceId, cmm_long, (cmm_long, cmm_long, cmm_long*))                                        \
  X(cmmAdvGetDioDevInstance, cmm_long, (cmm_long, cmm_long, cmm_long*))                                     \
  X(cmmAdvGetDeviceHandle, cmm_long, (cmm_long, cmm_long, void**))                                          \
  X(cmmAdvWriteMainSpace, cmm_long, (cmm_long, cmm_long, cmm_long))                                         \
  X(cmmAdvReadMainSpace, cmm_long, (cmm_long, cmm_long, cmm_long*))                                         \
  X(cmmAdvWriteRegister, cmm_long, (cmm_long, cmm_long, cmm_long))                                          \
  X(cmmAdvReadRegister, cmm_long, (cmm_long, cmm_long, cmm_long*))                                          \
  X(cmmAdvGetMioCfg1Dword, cmm_long, (cmm_long, cmm_long*))                                                 \
  X(cmmAdvSetMioCfg1Dword, cmm_long, (cmm_long, cmm_long))                                                  \
  X(cmmAdvSetToolboxMode, cmm_long, (cmm_long))                                                             \
  X(cmmAdvGetString, cmm_long, (cmm_long, cmm_long, char*))                                                 \
  X(cmmAdvErcOut, cmm_long, (cmm_long, cmm_long))                                                           \
  X(cmmAdvErcReset, cmm_long, (cmm_long))                                                                   \
  X(cmmAdvSetExtOptions, cmm_long, (cmm_long, cmm_long, cmm_long, double, double))                          \
  X(cmmAdvEnumMotDevices, cmm_long, (TMotDevEnum*))                                                         \
  X(cmmAdvGetMotDevMap, cmm_long, (TMotDevMap*))                                                            \
  X(cmmAdvEnumDioDevices, cmm_long, (TDioDevEnum*))                                                         \
  X(cmmAdvGetDioDevMap, cmm_long, (TDioDevMap*))                                                            \
  X(cmmAdvInitFromCmeBuffer, cmm_long, (TCmeData_V2*))                                                      \
  X(cmmAdvInitFromCmeBuffer_MapOnly, cmm_long, (TCmeData_V2*, int))                                         \
  X(cmmAdvGetLatestCmeFile, cmm_long, (char*))                                                              \
  X(cmmAdvGetAxisCapability, cmm_long, (cmm_long, cmm_long, cmm_long*))                                     \
  X(cmmDlogSetup, cmm_long, (cmm_long, const char*))                                                        \
  X(cmmDlogAddComment, cmm_long, (const char*))                                                             \
  X(cmmDlogGetCurLevel, cmm_long, (cmm_long*))                                                              \
  X(cmmDlogGetCurFilePath, cmm_long, (char*))                                                               \
  X(cmmDlogEnterManMode, cmm_long, (int))                                                                   \
  X(cmmDlogExitManMode, cmm_long, ())                                                                       \
  X(cmmErrGetLastCode, cmm_long, (cmm_long*))                                                               \
  X(cmmErrClearLastCode, cmm_long, ())                                                                      \
  X(cmmErrParseAxis, short, (cmm_long))                                                                     \
  X(cmmErrParseReason, short, (cmm_long))                                                                   \
  X(cmmErrGetString, cmm_long, (cmm_long, char*, cmm_long))                                                 \
  X(cmmErrShowLast, cmm_long, (cmm_hwnd))                                                                   \
  X(cmmErrSetSkipShowMessage, cmm_long, (cmm_long))                                                         \
  X(cmmErrGetSkipShowMessage, cmm_long, (cmm_long*))                                                        \
  X(cmmErrSetEnableAutoMessage, cmm_long, (cmm_long))                                                       \
  X(cmmErrGetEnableAutoMessage, cmm_long, (cmm_long*))                                                      \
  X(cmmUtlProcessWndMsgS, cmm_long, (cmm_hwnd, cmm_long*))                                                  \
  X(cmmUtlProcessWndMsgM, cmm_long, (cmm_hwnd, cmm_long, cmm_long*))                                        \
  X(cmmUtlReadUserTable, cmm_long, (cmm_long, cmm_long, unsigned char*))                                    \
  X(cmmUtlWriteUserTable, cmm_long, (cmm_long, cmm_long, unsigned char*))                                   \
  X(cmmUtlDelayMicroSec, cmm_long, (cmm_long))                                                              \
  X(cmmLmxStart, cmm_long, (cmm_long, cmm_long, cmm_long))                                                  \
  X(cmmLmxPause, cmm_long, (cmm_long))                                                                      \
  X(cmmLmxResume, cmm_long, (cmm_long, cmm_long))                                                           \
  X(cmmLmxEnd, cmm_long, (cmm_long))                                                                        \
  X(cmmLmxSetSeqMode, cmm_long, (cmm_long, cmm_long))                                                       \
  X(cmmLmxGetSeqMode, cmm_long, (cmm_long, cmm_long))                                                       \
  X(cmmLmxSetNextItemId, cmm_long, (cmm_long, cmm_long))                                                    \
  X(cmmLmxGetNextItemId, cmm_long, (cmm_long, cmm_long*))                                                   \
  X(cmmLmxSetNextItemParam, cmm_long, (cmm_long, cmm_long, cmm_long))                                       \
  X(cmmLmxGetNextItemParam, cmm_long, (cmm_long, cmm_long, cmm_long*))                                      \
  X(cmmLmxGetRunItemParam, cmm_long, (cmm_long, cmm_long, cmm_long*))                                       \
  X(cmmLmxGetRunItemStaPos, cmm_long, (cmm_long, cmm_long, double*))                                        \
  X(cmmLmxGetRunItemTargPos, cmm_long, (cmm_long, cmm_long, double*))                                       \
  X(cmmLmxGetSts, cmm_long, (cmm_long, cmm_long, cmm_long*))

// The operations by number, in list order.
enum class comizoa_entry : int {
// Turns a row into one enumerator and drops its types. Numbering starts at 0: cmmGnDeviceLoad is
// 0, cmmGnDeviceUnload 1, cmmGnDeviceIsLoaded 2, and the last row, cmmLmxGetSts, is 308. The
// parameter list is wrapped in its own parentheses in each row, so the preprocessor sees one
// argument even where the list contains commas; without them (cmm_long, cmm_long*) would count as
// two and the macro would not expand.
#define COMIZOA_ENTRY_ID(name, result, parameters) name,
  // The numbers come from the position alone, so inserting, removing or moving a row renumbers
  // those after it; a number should not be stored or written out by hand. The enumerators are
  // scoped, so they do not clash with functions of the same names, and FakeLoad uses them as
  // template arguments to select the simulated function. A new operation therefore needs one row
  // here, and FakeLoad will then ask comizoa_sim::entry for it too.
  COMIZOA_ENTRIES(COMIZOA_ENTRY_ID)
#undef COMIZOA_ENTRY_ID
};

// Ignores its three arguments and leaves just "+1", so each row adds one to the sum below. The
// macro is removed again right after its use, as are the other helpers, so that a short-lived name
// does not leak into files that include this header.
#define COMIZOA_ENTRY_COUNT_ONE(name, result, parameters) +1
// The leading 0 gives the chain of additions a start: three rows would become 0 +1 +1 +1 = 3, and
// an empty list would still be a valid expression. The sum is done by the compiler, so it can size
// arrays and feed the check below, and inline makes it one object across all files that include
// the header.
inline constexpr int comizoa_entry_count = 0 COMIZOA_ENTRIES(COMIZOA_ENTRY_COUNT_ONE);
#undef COMIZOA_ENTRY_COUNT_ONE
// Guards against a row lost or doubled in an edit, and has to be changed together with the list
// when an operation is really added or removed. It checks the number only. Two swapped rows pass
// it, and so does a misspelled name, which shows up as a missing entry point when the real library
// is loaded. A wrong parameter type passes both checks, since the library is searched by name, so
// types must be compared with the library's own declarations by hand.
static_assert(comizoa_entry_count == 309, "the card library has 309 operations");

// The operation's exported name ("cmmGnDeviceLoad").
inline constexpr const char* comizoa_entry_names[] = {
#define COMIZOA_ENTRY_NAME(name, result, parameters) #name,
    COMIZOA_ENTRIES(COMIZOA_ENTRY_NAME)
#undef COMIZOA_ENTRY_NAME
};
// Works because the enumerators and the name table are expanded from the same list in the same
// order: comizoa_entry::cmmGnDeviceUnload is 1, and element 1 is "cmmGnDeviceUnload". There is no
// range check. A value cast from an int must lie between 0 and comizoa_entry_count - 1; outside
// that range the access is undefined at run time and an error in a constant expression. The result
// points to a string literal, so it stays valid for the whole run and must not be freed.
constexpr const char* comizoa_entry_name(comizoa_entry entry) { return comizoa_entry_names[static_cast<int>(entry)]; }
