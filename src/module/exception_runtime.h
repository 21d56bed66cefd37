#pragma once
// The C++ run time's exception machinery, made ready when the module loads.
//
// An exception whose own memory cannot be allocated comes from the run
// time's emergency pool. That pool's lock is made by the threads library the
// first time it is taken, with an allocation of its own; when that fails too,
// the lock throws, which needs the pool again, and so on until the stack
// overflows: under real exhaustion every call of the module that allocates
// would end the host. The first exception of a process also sets up the
// unwinder's table of the module and the loading thread's exception state,
// each with an allocation. PrepareExceptionRuntime does all of that once, on
// the loading thread, while memory is there: it throws one exception whose
// allocation is refused, so that it comes from the pool and the pool's lock
// is made. Whatever fails later, a bad_alloc can then be thrown and caught.

// Called once, at process attach. Never throws.
void PrepareExceptionRuntime() noexcept;
