# Cross build for 64-bit Arm Linux with Debian's g++-aarch64-linux-gnu; the tests run
# under qemu-aarch64 (Debian's qemu-user) with the cross C library as its root. Used by
# the linux-arm64 preset. Foreign libraries (SQLite, GoogleTest) come from the
# arm64 packages of a multi-arch machine (dpkg --add-architecture arm64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# g++ contracts a * b + c into one fused multiply-add on Arm unless told not to, which
# rounds once where the code rounds twice. The project's settings say the same; they
# are repeated here so that every check CMake compiles sees them too.
set(CMAKE_CXX_FLAGS_INIT "-ffp-contract=off -fno-fast-math")
set(CMAKE_C_FLAGS_INIT "-ffp-contract=off -fno-fast-math")

find_program(CFX_QEMU_AARCH64 qemu-aarch64 REQUIRED)
# The dynamic loader comes from the cross root (the emulator's -L), but it looks for the
# C library in the multi-arch folders first, where the arm64 packages of SQLite and
# GoogleTest bring in the distribution's own libc6:arm64. The loader and the C library
# share private structures (the thread stacks' lists among them) and must be of one
# build: when the two packages' versions differ, every thread the program starts hangs
# it. The C library is therefore taken from the cross root beside its loader; the
# foreign libraries still come from the multi-arch folders.
# The code is built with pointer authentication (-mbranch-protection=standard): every
# function that calls another signs its return address and checks it on return. The
# emulator's default CPU computes those codes with the architecture's block cipher in
# software, which took most of an emulated run's time (a CSV column of 1.5M rows: 0.96 s,
# 0.11 s with the cheaper algorithm). The implementation-defined algorithm still signs and
# checks, so a return address that is not the one signed still faults.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CFX_QEMU_AARCH64} -cpu max,pauth-impdef=on
    -L /usr/aarch64-linux-gnu -E LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)

# Headers and libraries of the target only: the cross sysroot and the multi-arch folders.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
