// SPDX-License-Identifier: MIT
// What a library exports: everything is built hidden (-fvisibility=hidden), and each definition
// a host binds to, function or variable, carries KIT_API. The list each library promises is in
// its .exports file, which the contract check compares with the built library.
#pragma once

#define KIT_API __attribute__((visibility("default")))
