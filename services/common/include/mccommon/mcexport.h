// Which symbols the mcsim libraries export.
//
// The libraries are built with hidden visibility: a function or class is seen from outside its
// shared library only when its declaration sits between MCSIM_PUBLIC_BEGIN and
// MCSIM_PUBLIC_END. The headers a host includes (and, for the service libraries, the headers
// the component includes) open that region after their own includes; internal headers do not,
// so the component's helpers cannot clash with a host's own names.
#pragma once

#if defined(__GNUC__)
#define MCSIM_PUBLIC_BEGIN _Pragma("GCC visibility push(default)")
#define MCSIM_PUBLIC_END _Pragma("GCC visibility pop")
#else
#define MCSIM_PUBLIC_BEGIN
#define MCSIM_PUBLIC_END
#endif
