// SPDX-License-Identifier: MIT
// MD5's compression function (RFC 1321) for 32-bit ARM, Thumb-2, little-endian.
//
// void md5_blocks(md5_accumulator* acc, const void* blocks, size_t block_count)
//
// Runs over block_count 64-byte blocks at any address and updates only acc's four chaining
// words (offsets 0 to 12, fixed by the static_asserts in md5.cpp). The message words are read
// with plain ldr, which ARMv7 allows at any address; ldrd and ldm would fault on an unaligned
// buffer and are used only on the accumulator and the table of constants, both word-aligned.
//
// Registers: r0 acc, r1 the block, r2 blocks left, r3-r6 the chaining words a, b, c, d,
// r7 the message word and then the round function, r8 the next constants, r9-r12 four
// constants, loaded with one ldm for every four steps.
//
// A step is a = b + rotl(a + f(b, c, d) + x + k, s); the rotation folds into the last add as a
// right rotation by 32 - s.

#if !defined(__ARMEL__) || __ARM_ARCH < 7
#error "MD5 assembly needs ARMv7 or later, little-endian"
#endif

	.syntax unified
	.thumb
	.text

// The 64 step constants, floor(2^32 * |sin(i + 1)|), in the order the steps use them.
	.p2align 2
	.type md5_constants, %object
md5_constants:
	.word 0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee
	.word 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501
	.word 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be
	.word 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821
	.word 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa
	.word 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8
	.word 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed
	.word 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a
	.word 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c
	.word 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70
	.word 0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05
	.word 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665
	.word 0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039
	.word 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1
	.word 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1
	.word 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391
	.size md5_constants, . - md5_constants

// One step: a = b + rotl(a + k + x + round(b, c, d), s); the round macro adds its function
// to a, using r7.
.macro step round, a, b, c, d, k, x, s
	ldr	r7, [r1, #4 * \x]
	add	\a, \a, \k
	add	\a, \a, r7
	\round	\a, \b, \c, \d
	add	\a, \b, \a, ror #(32 - \s)
.endm

// f = d ^ (b & (c ^ d))
.macro add_f a, b, c, d
	eor	r7, \c, \d
	and	r7, r7, \b
	eor	r7, r7, \d
	add	\a, \a, r7
.endm

// g = (b & d) | (c & ~d); the two halves share no bits, so each is added on its own.
.macro add_g a, b, c, d
	bic	r7, \c, \d
	add	\a, \a, r7
	and	r7, \b, \d
	add	\a, \a, r7
.endm

// h = b ^ c ^ d
.macro add_h a, b, c, d
	eor	r7, \c, \d
	eor	r7, r7, \b
	add	\a, \a, r7
.endm

// i = c ^ (b | ~d); Thumb-2's orn makes it one instruction shorter than in A32.
.macro add_i a, b, c, d
	orn	r7, \b, \d
	eor	r7, r7, \c
	add	\a, \a, r7
.endm

// Four steps with the next four constants; the words take turns as a.
.macro steps4 round, x0, x1, x2, x3, s0, s1, s2, s3
	ldm	r8!, {r9-r12}
	step	\round, r3, r4, r5, r6, r9, \x0, \s0
	step	\round, r6, r3, r4, r5, r10, \x1, \s1
	step	\round, r5, r6, r3, r4, r11, \x2, \s2
	step	\round, r4, r5, r6, r3, r12, \x3, \s3
.endm

	.p2align 2
	.global md5_blocks
	.hidden md5_blocks
	.type md5_blocks, %function
	.thumb_func
md5_blocks:
	.fnstart
	cmp	r2, #0
	it	eq
	bxeq	lr
	push	{r4-r11, lr}
	.save	{r4-r11, lr}
	ldm	r0, {r3-r6}
1:
	adr	r8, md5_constants

	steps4	add_f, 0, 1, 2, 3, 7, 12, 17, 22
	steps4	add_f, 4, 5, 6, 7, 7, 12, 17, 22
	steps4	add_f, 8, 9, 10, 11, 7, 12, 17, 22
	steps4	add_f, 12, 13, 14, 15, 7, 12, 17, 22

	steps4	add_g, 1, 6, 11, 0, 5, 9, 14, 20
	steps4	add_g, 5, 10, 15, 4, 5, 9, 14, 20
	steps4	add_g, 9, 14, 3, 8, 5, 9, 14, 20
	steps4	add_g, 13, 2, 7, 12, 5, 9, 14, 20

	steps4	add_h, 5, 8, 11, 14, 4, 11, 16, 23
	steps4	add_h, 1, 4, 7, 10, 4, 11, 16, 23
	steps4	add_h, 13, 0, 3, 6, 4, 11, 16, 23
	steps4	add_h, 9, 12, 15, 2, 4, 11, 16, 23

	steps4	add_i, 0, 7, 14, 5, 6, 10, 15, 21
	steps4	add_i, 12, 3, 10, 1, 6, 10, 15, 21
	steps4	add_i, 8, 15, 6, 13, 6, 10, 15, 21
	steps4	add_i, 4, 11, 2, 9, 6, 10, 15, 21

	// Add the block's result to the chain and store it.
	ldm	r0, {r7, r9-r11}
	add	r3, r3, r7
	add	r4, r4, r9
	add	r5, r5, r10
	add	r6, r6, r11
	stm	r0, {r3-r6}
	add	r1, r1, #64
	subs	r2, r2, #1
	bne	1b
	pop	{r4-r11, pc}
	.fnend
	.size md5_blocks, . - md5_blocks

	.section .note.GNU-stack, "", %progbits
