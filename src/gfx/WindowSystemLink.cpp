// The window system's libraries (X11, its video mode extension and OpenGL)
// are loaded when Irrlicht first calls one of their functions, not at
// launch. Irrlicht is linked from its static archive, and its window device
// and OpenGL driver call these libraries; a dedicated server (the null
// driver, no window) and the in-process software device never do, so they
// never load them nor the nine libraries they bring (loading and relocating
// them took a few milliseconds of every start).
//
// Each function Irrlicht calls is defined here as a jump through a slot. A
// slot first leads to the binder, which loads the three libraries once, looks
// every function up, fills every slot and continues into the real function
// with the caller's arguments untouched. A library or function that cannot be
// found ends the program with a line naming it, as the dynamic loader did
// when the library was missing at launch.
//
// The names are those the static Irrlicht archive calls (nm -u of what it
// links); a name it calls that is missing here fails the link.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#if !defined(__x86_64__) || !defined(__linux__)
#error "the lazy window system binding is written for x86-64 Linux"
#endif

namespace {

const char* const kLibraries[] = {"libGL.so.1", "libX11.so.6", "libXxf86vm.so.1"};

// Every function, in slot order: the OpenGL ones (library 0), then X11's (1),
// then the video mode extension's (2).
const char* const kFunctions[] = {
    "glAlphaFunc", "glBegin", "glBindTexture", "glBlendFunc", "glClear", "glClearColor", "glClearDepth",
    "glClipPlane", "glColor4ub", "glColorMask", "glColorMaterial", "glColorPointer", "glCopyTexSubImage2D",
    "glCullFace", "glDeleteTextures", "glDepthFunc", "glDepthMask", "glDisable", "glDisableClientState",
    "glDrawArrays", "glDrawBuffer", "glDrawElements", "glEnable", "glEnableClientState", "glEnd", "glFlush",
    "glFogf", "glFogfv", "glFogi", "glFrontFace", "glGenTextures", "glGetError", "glGetFloatv", "glGetIntegerv",
    "glGetString", "glGetTexImage", "glHint", "glIsEnabled", "glLightModelfv", "glLightModeli", "glLightf",
    "glLightfv", "glLineWidth", "glLoadIdentity", "glLoadMatrixf", "glMaterialf", "glMaterialfv", "glMatrixMode",
    "glMultMatrixf", "glNormalPointer", "glPixelStorei", "glPointSize", "glPolygonMode", "glPolygonOffset",
    "glPopAttrib", "glPopMatrix", "glPushAttrib", "glPushMatrix", "glReadBuffer", "glReadPixels", "glRectf",
    "glScissor", "glShadeModel", "glStencilFunc", "glStencilMask", "glStencilOp", "glTexCoord2f",
    "glTexCoordPointer", "glTexEnvf", "glTexEnvi", "glTexGeni", "glTexImage2D", "glTexParameterf", "glTexParameteri",
    "glTexSubImage2D", "glTranslatef", "glVertex2f", "glVertex2i", "glVertex3f", "glVertexPointer", "glViewport",
    "glXChooseVisual", "glXCreateContext", "glXCreateNewContext", "glXCreateWindow", "glXDestroyContext",
    "glXDestroyWindow", "glXGetCurrentContext", "glXGetCurrentDisplay", "glXGetCurrentDrawable", "glXGetProcAddress",
    "glXGetProcAddressARB", "glXMakeContextCurrent", "glXMakeCurrent", "glXQueryExtension", "glXQueryVersion",
    "glXSwapBuffers", "XAllocNamedColor", "XAllocSizeHints", "XChangeProperty", "XCheckIfEvent", "XCloseDisplay",
    "XConvertSelection", "XCreateColormap", "XCreateFontCursor", "XCreateGC", "XCreateImage", "XCreatePixmap",
    "XCreatePixmapCursor", "XCreateWindow", "XDefineCursor", "XDestroyWindow", "XDisplayName", "XFillRectangle",
    "XFlush", "XFree", "XFreeCursor", "XFreeGC", "XFreePixmap", "XGetAtomName", "XGetGeometry", "XGetSelectionOwner",
    "XGetVisualInfo", "XGetWMNormalHints", "XGetWindowAttributes", "XGetWindowProperty", "XGrabKeyboard",
    "XGrabPointer", "XIconifyWindow", "XInternAtom", "XLookupString", "XMapRaised", "XMapWindow", "XNextEvent",
    "XOpenDisplay", "XPeekEvent", "XPending", "XPutImage", "XQueryBestCursor", "XQueryPointer",
    "XRefreshKeyboardMapping", "XSendEvent", "XSetForeground", "XSetInputFocus", "XSetSelectionOwner",
    "XSetWMIconName", "XSetWMName", "XSetWMNormalHints", "XSetWMProtocols", "XUndefineCursor", "XUnmapWindow",
    "XWarpPointer", "XwcTextListToTextProperty", "XF86VidModeGetAllModeLines", "XF86VidModeGetGamma",
    "XF86VidModeQueryExtension", "XF86VidModeSetGamma", "XF86VidModeSetViewPort", "XF86VidModeSwitchToMode",
};
constexpr int kFirstOfLibrary[] = {0, 97, 153, 159};
constexpr int kCount = 159;
static_assert(sizeof(kFunctions) / sizeof(kFunctions[0]) == kCount, "one slot a function");

std::once_flag g_bound;

[[noreturn]] void cannotBind(const char* what, const char* name)
{
    std::fprintf(stderr, "Cannot load the window system's %s %s: %s\n", what, name, dlerror());
    std::fflush(stderr);
    std::_Exit(127);
}

} // namespace

extern "C" {

// The slots, read by the jumps below.
extern __attribute__((visibility("hidden"))) void* orvWindowSystemSlots[];

__attribute__((visibility("hidden"), used)) void* orvWindowSystemBind(long index)
{
    std::call_once(g_bound, [] {
        for (int library = 0; library < 3; ++library) {
            void* handle = dlopen(kLibraries[library], RTLD_NOW | RTLD_GLOBAL);
            if (!handle)
                cannotBind("library", kLibraries[library]);
            for (int i = kFirstOfLibrary[library]; i < kFirstOfLibrary[library + 1]; ++i) {
                void* function = dlsym(handle, kFunctions[i]);
                if (!function)
                    cannotBind("function", kFunctions[i]);
                __atomic_store_n(&orvWindowSystemSlots[i], function, __ATOMIC_RELEASE);
            }
        }
    });
    return __atomic_load_n(&orvWindowSystemSlots[index], __ATOMIC_ACQUIRE);
}

} // extern "C"

// The binder's entry: it keeps every argument register (and %al, the vector
// register count of a variadic call) across the binding, then jumps to the
// function with the stack as the caller left it.
asm(R"(
    .text
    .p2align 4
    .type orv_window_system_bind_entry, @function
orv_window_system_bind_entry:
    pushq %rdi
    pushq %rsi
    pushq %rdx
    pushq %rcx
    pushq %r8
    pushq %r9
    pushq %rax
    subq $128, %rsp
    movdqu %xmm0, 0(%rsp)
    movdqu %xmm1, 16(%rsp)
    movdqu %xmm2, 32(%rsp)
    movdqu %xmm3, 48(%rsp)
    movdqu %xmm4, 64(%rsp)
    movdqu %xmm5, 80(%rsp)
    movdqu %xmm6, 96(%rsp)
    movdqu %xmm7, 112(%rsp)
    movq %r11, %rdi
    call orvWindowSystemBind
    movq %rax, %r11
    movdqu 0(%rsp), %xmm0
    movdqu 16(%rsp), %xmm1
    movdqu 32(%rsp), %xmm2
    movdqu 48(%rsp), %xmm3
    movdqu 64(%rsp), %xmm4
    movdqu 80(%rsp), %xmm5
    movdqu 96(%rsp), %xmm6
    movdqu 112(%rsp), %xmm7
    addq $128, %rsp
    popq %rax
    popq %r9
    popq %r8
    popq %rcx
    popq %rdx
    popq %rsi
    popq %rdi
    jmp *%r11
    .size orv_window_system_bind_entry, .-orv_window_system_bind_entry
)");

// One entry a function: it names its slot in %r11 (a scratch register that
// no call passes anything in) and jumps through it.
#define ORV_WS_FUNCTION(index, name)                                                                                  \
    asm(".text\n"                                                                                                     \
        ".globl " #name "\n"                                                                                          \
        ".type " #name ", @function\n"                                                                                \
        ".p2align 4\n" #name ":\n"                                                                                    \
        "    movl $" #index ", %r11d\n"                                                                               \
        "    jmp *orvWindowSystemSlots+8*" #index "(%rip)\n"                                                          \
        ".size " #name ", .-" #name "\n");

ORV_WS_FUNCTION(0, glAlphaFunc)
ORV_WS_FUNCTION(1, glBegin)
ORV_WS_FUNCTION(2, glBindTexture)
ORV_WS_FUNCTION(3, glBlendFunc)
ORV_WS_FUNCTION(4, glClear)
ORV_WS_FUNCTION(5, glClearColor)
ORV_WS_FUNCTION(6, glClearDepth)
ORV_WS_FUNCTION(7, glClipPlane)
ORV_WS_FUNCTION(8, glColor4ub)
ORV_WS_FUNCTION(9, glColorMask)
ORV_WS_FUNCTION(10, glColorMaterial)
ORV_WS_FUNCTION(11, glColorPointer)
ORV_WS_FUNCTION(12, glCopyTexSubImage2D)
ORV_WS_FUNCTION(13, glCullFace)
ORV_WS_FUNCTION(14, glDeleteTextures)
ORV_WS_FUNCTION(15, glDepthFunc)
ORV_WS_FUNCTION(16, glDepthMask)
ORV_WS_FUNCTION(17, glDisable)
ORV_WS_FUNCTION(18, glDisableClientState)
ORV_WS_FUNCTION(19, glDrawArrays)
ORV_WS_FUNCTION(20, glDrawBuffer)
ORV_WS_FUNCTION(21, glDrawElements)
ORV_WS_FUNCTION(22, glEnable)
ORV_WS_FUNCTION(23, glEnableClientState)
ORV_WS_FUNCTION(24, glEnd)
ORV_WS_FUNCTION(25, glFlush)
ORV_WS_FUNCTION(26, glFogf)
ORV_WS_FUNCTION(27, glFogfv)
ORV_WS_FUNCTION(28, glFogi)
ORV_WS_FUNCTION(29, glFrontFace)
ORV_WS_FUNCTION(30, glGenTextures)
ORV_WS_FUNCTION(31, glGetError)
ORV_WS_FUNCTION(32, glGetFloatv)
ORV_WS_FUNCTION(33, glGetIntegerv)
ORV_WS_FUNCTION(34, glGetString)
ORV_WS_FUNCTION(35, glGetTexImage)
ORV_WS_FUNCTION(36, glHint)
ORV_WS_FUNCTION(37, glIsEnabled)
ORV_WS_FUNCTION(38, glLightModelfv)
ORV_WS_FUNCTION(39, glLightModeli)
ORV_WS_FUNCTION(40, glLightf)
ORV_WS_FUNCTION(41, glLightfv)
ORV_WS_FUNCTION(42, glLineWidth)
ORV_WS_FUNCTION(43, glLoadIdentity)
ORV_WS_FUNCTION(44, glLoadMatrixf)
ORV_WS_FUNCTION(45, glMaterialf)
ORV_WS_FUNCTION(46, glMaterialfv)
ORV_WS_FUNCTION(47, glMatrixMode)
ORV_WS_FUNCTION(48, glMultMatrixf)
ORV_WS_FUNCTION(49, glNormalPointer)
ORV_WS_FUNCTION(50, glPixelStorei)
ORV_WS_FUNCTION(51, glPointSize)
ORV_WS_FUNCTION(52, glPolygonMode)
ORV_WS_FUNCTION(53, glPolygonOffset)
ORV_WS_FUNCTION(54, glPopAttrib)
ORV_WS_FUNCTION(55, glPopMatrix)
ORV_WS_FUNCTION(56, glPushAttrib)
ORV_WS_FUNCTION(57, glPushMatrix)
ORV_WS_FUNCTION(58, glReadBuffer)
ORV_WS_FUNCTION(59, glReadPixels)
ORV_WS_FUNCTION(60, glRectf)
ORV_WS_FUNCTION(61, glScissor)
ORV_WS_FUNCTION(62, glShadeModel)
ORV_WS_FUNCTION(63, glStencilFunc)
ORV_WS_FUNCTION(64, glStencilMask)
ORV_WS_FUNCTION(65, glStencilOp)
ORV_WS_FUNCTION(66, glTexCoord2f)
ORV_WS_FUNCTION(67, glTexCoordPointer)
ORV_WS_FUNCTION(68, glTexEnvf)
ORV_WS_FUNCTION(69, glTexEnvi)
ORV_WS_FUNCTION(70, glTexGeni)
ORV_WS_FUNCTION(71, glTexImage2D)
ORV_WS_FUNCTION(72, glTexParameterf)
ORV_WS_FUNCTION(73, glTexParameteri)
ORV_WS_FUNCTION(74, glTexSubImage2D)
ORV_WS_FUNCTION(75, glTranslatef)
ORV_WS_FUNCTION(76, glVertex2f)
ORV_WS_FUNCTION(77, glVertex2i)
ORV_WS_FUNCTION(78, glVertex3f)
ORV_WS_FUNCTION(79, glVertexPointer)
ORV_WS_FUNCTION(80, glViewport)
ORV_WS_FUNCTION(81, glXChooseVisual)
ORV_WS_FUNCTION(82, glXCreateContext)
ORV_WS_FUNCTION(83, glXCreateNewContext)
ORV_WS_FUNCTION(84, glXCreateWindow)
ORV_WS_FUNCTION(85, glXDestroyContext)
ORV_WS_FUNCTION(86, glXDestroyWindow)
ORV_WS_FUNCTION(87, glXGetCurrentContext)
ORV_WS_FUNCTION(88, glXGetCurrentDisplay)
ORV_WS_FUNCTION(89, glXGetCurrentDrawable)
ORV_WS_FUNCTION(90, glXGetProcAddress)
ORV_WS_FUNCTION(91, glXGetProcAddressARB)
ORV_WS_FUNCTION(92, glXMakeContextCurrent)
ORV_WS_FUNCTION(93, glXMakeCurrent)
ORV_WS_FUNCTION(94, glXQueryExtension)
ORV_WS_FUNCTION(95, glXQueryVersion)
ORV_WS_FUNCTION(96, glXSwapBuffers)
ORV_WS_FUNCTION(97, XAllocNamedColor)
ORV_WS_FUNCTION(98, XAllocSizeHints)
ORV_WS_FUNCTION(99, XChangeProperty)
ORV_WS_FUNCTION(100, XCheckIfEvent)
ORV_WS_FUNCTION(101, XCloseDisplay)
ORV_WS_FUNCTION(102, XConvertSelection)
ORV_WS_FUNCTION(103, XCreateColormap)
ORV_WS_FUNCTION(104, XCreateFontCursor)
ORV_WS_FUNCTION(105, XCreateGC)
ORV_WS_FUNCTION(106, XCreateImage)
ORV_WS_FUNCTION(107, XCreatePixmap)
ORV_WS_FUNCTION(108, XCreatePixmapCursor)
ORV_WS_FUNCTION(109, XCreateWindow)
ORV_WS_FUNCTION(110, XDefineCursor)
ORV_WS_FUNCTION(111, XDestroyWindow)
ORV_WS_FUNCTION(112, XDisplayName)
ORV_WS_FUNCTION(113, XFillRectangle)
ORV_WS_FUNCTION(114, XFlush)
ORV_WS_FUNCTION(115, XFree)
ORV_WS_FUNCTION(116, XFreeCursor)
ORV_WS_FUNCTION(117, XFreeGC)
ORV_WS_FUNCTION(118, XFreePixmap)
ORV_WS_FUNCTION(119, XGetAtomName)
ORV_WS_FUNCTION(120, XGetGeometry)
ORV_WS_FUNCTION(121, XGetSelectionOwner)
ORV_WS_FUNCTION(122, XGetVisualInfo)
ORV_WS_FUNCTION(123, XGetWMNormalHints)
ORV_WS_FUNCTION(124, XGetWindowAttributes)
ORV_WS_FUNCTION(125, XGetWindowProperty)
ORV_WS_FUNCTION(126, XGrabKeyboard)
ORV_WS_FUNCTION(127, XGrabPointer)
ORV_WS_FUNCTION(128, XIconifyWindow)
ORV_WS_FUNCTION(129, XInternAtom)
ORV_WS_FUNCTION(130, XLookupString)
ORV_WS_FUNCTION(131, XMapRaised)
ORV_WS_FUNCTION(132, XMapWindow)
ORV_WS_FUNCTION(133, XNextEvent)
ORV_WS_FUNCTION(134, XOpenDisplay)
ORV_WS_FUNCTION(135, XPeekEvent)
ORV_WS_FUNCTION(136, XPending)
ORV_WS_FUNCTION(137, XPutImage)
ORV_WS_FUNCTION(138, XQueryBestCursor)
ORV_WS_FUNCTION(139, XQueryPointer)
ORV_WS_FUNCTION(140, XRefreshKeyboardMapping)
ORV_WS_FUNCTION(141, XSendEvent)
ORV_WS_FUNCTION(142, XSetForeground)
ORV_WS_FUNCTION(143, XSetInputFocus)
ORV_WS_FUNCTION(144, XSetSelectionOwner)
ORV_WS_FUNCTION(145, XSetWMIconName)
ORV_WS_FUNCTION(146, XSetWMName)
ORV_WS_FUNCTION(147, XSetWMNormalHints)
ORV_WS_FUNCTION(148, XSetWMProtocols)
ORV_WS_FUNCTION(149, XUndefineCursor)
ORV_WS_FUNCTION(150, XUnmapWindow)
ORV_WS_FUNCTION(151, XWarpPointer)
ORV_WS_FUNCTION(152, XwcTextListToTextProperty)
ORV_WS_FUNCTION(153, XF86VidModeGetAllModeLines)
ORV_WS_FUNCTION(154, XF86VidModeGetGamma)
ORV_WS_FUNCTION(155, XF86VidModeQueryExtension)
ORV_WS_FUNCTION(156, XF86VidModeSetGamma)
ORV_WS_FUNCTION(157, XF86VidModeSetViewPort)
ORV_WS_FUNCTION(158, XF86VidModeSwitchToMode)

// The slots, each pointing at the binder until the libraries are loaded.
asm(R"(
    .pushsection .data.rel.local.orv_window_system_slots, "aw", @progbits
    .p2align 3
    .globl orvWindowSystemSlots
    .hidden orvWindowSystemSlots
    .type orvWindowSystemSlots, @object
orvWindowSystemSlots:
    .rept 159
    .quad orv_window_system_bind_entry
    .endr
    .size orvWindowSystemSlots, 1272
    .popsection
)");
