#pragma once

// The one door to the platform layer: small stand-ins for the Windows calls
// the host and the runtime are written against, backed by Linux facilities.
// Each family lives in its own header beside this one.
