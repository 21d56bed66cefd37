/* A program linked as Microsoft's linker links, by lld-link against the
 * SDK's OVSceneGraph.lib with no C runtime and no other library: its entry
 * point calls two COM entry points through the import library and returns 0
 * when both answered as the module does. */
__declspec(dllimport) long __stdcall DllGetClassObject(const void* clsid, const void* iid, void** object);
__declspec(dllimport) long __stdcall DllCanUnloadNow(void);

#ifdef __i386__
/* Marks the object as safe for /SAFESEH, as Microsoft's compiler does: it
 * registers no exception handlers. */
__asm__(".globl @feat.00\n.set @feat.00, 1\n");
#endif

unsigned __stdcall start(void)
{
    void* object = 0;
    const long invalidArgument = (long)0x80070057;  /* E_INVALIDARG */
    if (DllGetClassObject(0, 0, &object) != invalidArgument)
        return 1;
    return DllCanUnloadNow() == 0 ? 0 : 2;
}
