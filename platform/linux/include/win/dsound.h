// DirectSound 8 declarations with the platform's names, values, layouts and
// slot order. Which device DirectSoundCreate8 opens is chosen through
// va_sound_device.h.
#pragma once

#include "com.h"
#include "mmreg.h"

// A caller obtains a device object from one of the two create functions, has it make buffers from
// a DSBUFFERDESC, fills them between Lock and Unlock and runs them with Play and Stop. Position
// events belong to a separate interface that is asked of the buffer through QueryInterface. The
// interfaces are binary contracts: methods keep their slots and version 8 only appends to the
// older ones. Flag groups are separate sets of bits, so a bit from one group means something else
// in another.
#define DIRECTSOUND_VERSION 0x0800

DEFINE_GUID(CLSID_DirectSound, 0x47D4D946, 0x62E8, 0x11CF, 0x93, 0xBC, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
DEFINE_GUID(CLSID_DirectSound8, 0x3901CC3F, 0x84B5, 0x4FA4, 0xBA, 0x35, 0xAA, 0x81, 0x72, 0xB8, 0xA0, 0x9B);
DEFINE_GUID(IID_IDirectSound, 0x279AFA83, 0x4981, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60);
DEFINE_GUID(IID_IDirectSound8, 0xC50A7E93, 0xF395, 0x4834, 0x9E, 0xF6, 0x7F, 0xA9, 0x9D, 0xE5, 0x09, 0x66);
DEFINE_GUID(IID_IDirectSoundBuffer, 0x279AFA85, 0x4981, 0x11CE, 0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60);
DEFINE_GUID(IID_IDirectSoundBuffer8, 0x6825A449, 0x7524, 0x4D82, 0x92, 0x0F, 0x50, 0xE3, 0x6A, 0xB3, 0xAB, 0x1E);
DEFINE_GUID(IID_IDirectSoundNotify, 0xB0210783, 0x89CD, 0x11D0, 0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16);
// DirectSound 8 kept the notify interface of earlier versions under a new name.
inline constexpr const GUID& IID_IDirectSoundNotify8 = IID_IDirectSoundNotify;
DEFINE_GUID(DSDEVID_DefaultPlayback, 0xDEF00000, 0x9C6D, 0x47ED, 0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03);
// A reference to GUID_NULL, so a description cleared to zeros already selects the default 3D
// algorithm.
inline constexpr const GUID& DS3DALG_DEFAULT = GUID_NULL;

#define _FACDS 0x878
// Severity 1 makes the result a failure: code 30 gives 0x8878001E.
#define MAKE_DSHRESULT(code) MAKE_HRESULT(1, _FACDS, code)

#define DS_OK S_OK
// Severity 0 makes this a success, 0x0878000A: SUCCEEDED accepts it, but a comparison with DS_OK
// does not. Only the top bit separates it from DSERR_ALLOCATED.
#define DS_NO_VIRTUALIZATION MAKE_HRESULT(0, _FACDS, 10)
#define DSERR_ALLOCATED MAKE_DSHRESULT(10)
#define DSERR_CONTROLUNAVAIL MAKE_DSHRESULT(30)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL MAKE_DSHRESULT(50)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED MAKE_DSHRESULT(70)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT MAKE_DSHRESULT(100)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER MAKE_DSHRESULT(120)
#define DSERR_ALREADYINITIALIZED MAKE_DSHRESULT(130)
#define DSERR_NOAGGREGATION CLASS_E_NOAGGREGATION
#define DSERR_BUFFERLOST MAKE_DSHRESULT(150)
#define DSERR_OTHERAPPHASPRIO MAKE_DSHRESULT(160)
#define DSERR_UNINITIALIZED MAKE_DSHRESULT(170)
#define DSERR_NOINTERFACE E_NOINTERFACE
#define DSERR_ACCESSDENIED E_ACCESSDENIED
#define DSERR_BUFFERTOOSMALL MAKE_DSHRESULT(180)
#define DSERR_DS8_REQUIRED MAKE_DSHRESULT(190)
#define DSERR_SENDLOOP MAKE_DSHRESULT(200)
#define DSERR_BADSENDBUFFERGUID MAKE_DSHRESULT(210)
#define DSERR_FXUNAVAILABLE MAKE_DSHRESULT(220)
#define DSERR_OBJECTNOTFOUND MAKE_DSHRESULT(4449)

// These are levels, not bits: 3 is exclusive, not normal and priority combined.
#define DSSCL_NORMAL 1
#define DSSCL_PRIORITY 2
#define DSSCL_EXCLUSIVE 3
#define DSSCL_WRITEPRIMARY 4

#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_LOCSOFTWARE 0x00000008
#define DSBCAPS_CTRL3D 0x00000010
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100
#define DSBCAPS_CTRLFX 0x00000200
#define DSBCAPS_STICKYFOCUS 0x00004000
#define DSBCAPS_GLOBALFOCUS 0x00008000
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x00020000
#define DSBCAPS_LOCDEFER 0x00040000
// This is frequency, pan and volume control: 0x20 + 0x40 + 0x80. DSBCAPS_CTRLALL adds 3D (0x10)
// and position notification (0x100), but not effects (0x200), which must be requested separately.
#define DSBCAPS_CTRLDEFAULT 0x000000E0
#define DSBCAPS_CTRLALL 0x000001F0

#define DSBPLAY_LOOPING 0x00000001
#define DSBPLAY_LOCHARDWARE 0x00000002
#define DSBPLAY_LOCSOFTWARE 0x00000004
#define DSBPLAY_TERMINATEBY_TIME 0x00000008
#define DSBPLAY_TERMINATEBY_DISTANCE 0x00000010
#define DSBPLAY_TERMINATEBY_PRIORITY 0x00000020

#define DSBSTATUS_PLAYING 0x00000001
#define DSBSTATUS_BUFFERLOST 0x00000002
#define DSBSTATUS_LOOPING 0x00000004
// Location bits differ between the groups: hardware is 0x4 in DSBCAPS, 0x2 in DSBPLAY and 0x8
// here, so they must not be passed from one group to another.
#define DSBSTATUS_LOCHARDWARE 0x00000008
#define DSBSTATUS_LOCSOFTWARE 0x00000010
#define DSBSTATUS_TERMINATED 0x00000020

#define DSBLOCK_FROMWRITECURSOR 0x00000001
#define DSBLOCK_ENTIREBUFFER 0x00000002

#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF
#define DSBPAN_LEFT (-10000)
#define DSBPAN_CENTER 0
#define DSBPAN_RIGHT 10000
// Hundredths of a decibel, attenuation only: -600 is -6 dB, about half the amplitude, and 0 leaves
// the samples as they are.
#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0
// Zero lies outside the range below because it is a request to return to the rate of the buffer's
// format.
#define DSBFREQUENCY_ORIGINAL 0
#define DSBFREQUENCY_MIN 100
#define DSBFREQUENCY_MAX 200000

// Used as a dwOffset, it asks for the event when playback stops. It is above DSBSIZE_MAX, so it
// cannot be mistaken for a real offset.
#define DSBPN_OFFSETSTOP 0xFFFFFFFFu

// The caller sets dwSize before GetCaps; the 24 DWORDs make 96 bytes.
struct DSCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
using LPDSCAPS = DSCAPS*;

struct DSBCAPS {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwUnlockTransferRate;
  DWORD dwPlayCpuOverhead;
};
using LPDSBCAPS = DSBCAPS*;

// The description of DirectSound versions before 7, without the 3D algorithm.
struct DSBUFFERDESC1 {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
};

// The first five members match DSBUFFERDESC1, so dwSize tells the two apart: 20 against 36 bytes
// with 4-byte pointers, 24 against 40 with 8-byte ones.
struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};
using LPDSBUFFERDESC = DSBUFFERDESC*;
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

struct DSBPOSITIONNOTIFY {
  DWORD dwOffset;
  HANDLE hEventNotify;
};
using LPDSBPOSITIONNOTIFY = DSBPOSITIONNOTIFY*;
using LPCDSBPOSITIONNOTIFY = const DSBPOSITIONNOTIFY*;

struct DSEFFECTDESC {
  DWORD dwSize;
  DWORD dwFlags;
  GUID guidDSFXClass;
  DWORD_PTR dwReserved1;
  DWORD_PTR dwReserved2;
};
using LPDSEFFECTDESC = DSEFFECTDESC*;

// The buffer's Initialize takes a device pointer, while the device's own declaration needs the
// buffer type, so the name has to exist first.
struct IDirectSound;
struct IDirectSoundBuffer;

struct IDirectSoundBuffer : public IUnknown {
  STDMETHOD(GetCaps)(LPDSBCAPS caps) PURE;
  // The bytes from the play cursor up to the write cursor are already committed to playback; new
  // data belongs at or after the write cursor.
  STDMETHOD(GetCurrentPosition)(LPDWORD playCursor, LPDWORD writeCursor) PURE;
  STDMETHOD(GetFormat)(WAVEFORMATEX* format, DWORD sizeAllocated, LPDWORD sizeWritten) PURE;
  STDMETHOD(GetVolume)(LPLONG volume) PURE;
  STDMETHOD(GetPan)(LPLONG pan) PURE;
  STDMETHOD(GetFrequency)(LPDWORD frequency) PURE;
  STDMETHOD(GetStatus)(LPDWORD status) PURE;
  STDMETHOD(Initialize)(IDirectSound* ds, LPCDSBUFFERDESC desc) PURE;
  // A range that runs past the end comes back in two parts. In a 1000-byte buffer, offset 800 with
  // 300 bytes gives 200 bytes at ptr1 and 100 at ptr2, the buffer's start; without a wrap ptr2 is
  // null.
  STDMETHOD(Lock)(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2, LPDWORD bytes2,
                  DWORD flags) PURE;
  STDMETHOD(Play)(DWORD reserved1, DWORD priority, DWORD flags) PURE;
  STDMETHOD(SetCurrentPosition)(DWORD newPosition) PURE;
  STDMETHOD(SetFormat)(const WAVEFORMATEX* format) PURE;
  STDMETHOD(SetVolume)(LONG volume) PURE;
  STDMETHOD(SetPan)(LONG pan) PURE;
  STDMETHOD(SetFrequency)(DWORD frequency) PURE;
  STDMETHOD(Stop)() PURE;
  // Takes the pointers that Lock returned, with the byte counts actually written to each part.
  STDMETHOD(Unlock)(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) PURE;
  // Brings back the memory after DSERR_BUFFERLOST, not the sound in it, so the caller has to write
  // the data again.
  STDMETHOD(Restore)() PURE;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

struct IDirectSoundBuffer8 : public IDirectSoundBuffer {
  STDMETHOD(SetFX)(DWORD effectsCount, LPDSEFFECTDESC effects, LPDWORD resultCodes) PURE;
  STDMETHOD(AcquireResources)(DWORD flags, DWORD effectsCount, LPDWORD resultCodes) PURE;
  STDMETHOD(GetObjectInPath)(REFGUID object, DWORD index, REFGUID iid, LPVOID* ppObject) PURE;
};
using LPDIRECTSOUNDBUFFER8 = IDirectSoundBuffer8*;

struct IDirectSound : public IUnknown {
  // Returns the older buffer interface; IDirectSoundBuffer8 is then obtained from it with
  // QueryInterface.
  STDMETHOD(CreateSoundBuffer)(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer, IUnknown* outer) PURE;
  STDMETHOD(GetCaps)(LPDSCAPS caps) PURE;
  STDMETHOD(DuplicateSoundBuffer)(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) PURE;
  STDMETHOD(SetCooperativeLevel)(HWND hwnd, DWORD level) PURE;
  STDMETHOD(Compact)() PURE;
  STDMETHOD(GetSpeakerConfig)(LPDWORD speakerConfig) PURE;
  STDMETHOD(SetSpeakerConfig)(DWORD speakerConfig) PURE;
  STDMETHOD(Initialize)(const GUID* device) PURE;
};
using LPDIRECTSOUND = IDirectSound*;

// The one new method follows all inherited slots, so a pointer to this interface also serves where
// an IDirectSound is expected.
struct IDirectSound8 : public IDirectSound {
  STDMETHOD(VerifyCertification)(LPDWORD certified) PURE;
};
using LPDIRECTSOUND8 = IDirectSound8*;

struct IDirectSoundNotify : public IUnknown {
  // Needs a buffer made with DSBCAPS_CTRLPOSITIONNOTIFY and stopped at the time of the call; each
  // call replaces the earlier set of positions.
  STDMETHOD(SetNotificationPositions)(DWORD count, LPCDSBPOSITIONNOTIFY positions) PURE;
};
using IDirectSoundNotify8 = IDirectSoundNotify;
using LPDIRECTSOUNDNOTIFY = IDirectSoundNotify*;
using LPDIRECTSOUNDNOTIFY8 = IDirectSoundNotify*;

extern "C" {
// A null device means the default one, and outer has to be null because these objects cannot be
// aggregated.
HRESULT WINAPI DirectSoundCreate8(const GUID* device, IDirectSound8** ds, IUnknown* outer);
HRESULT WINAPI DirectSoundCreate(const GUID* device, IDirectSound** ds, IUnknown* outer);
}
