/*
 * velmoraCopy(to, from, count): the device program's memcpy (the device
 * link gives it that name too, so that SDL's blits and updates and our own
 * copies all come here). MIPS32 release 1, little-endian, no FPU: integer
 * loads and stores only, and lwl/lwr/swl/swr for what is not word-aligned.
 *
 * When the source and the destination are both word-aligned, as a
 * surface's rows are, the words go in groups of 8, 16 groups (512 bytes)
 * a round, then one at a time: a load and a store per word, and three
 * instructions of bookkeeping per round. The groups that do not fill a
 * round are the first round's last ones: a computed jump enters the round
 * where they start (the code is position-dependent, for the static
 * program). Each group of eight loads is stored after all eight are in, so
 * a store never waits on the load just before it. The last 1 to 3 bytes
 * are the start of one more source word, stored with swl.
 *
 * Otherwise copies under four bytes go a byte at a time. Longer ones make
 * the destination word-aligned first, with one unaligned load and a partial
 * store of the bytes before its next word; a source that is then aligned
 * goes on as above, one that is not is read with lwr/lwl, a pair per word,
 * in blocks of 32 words, and its last bytes are the top of an unaligned
 * load of its last four.
 *
 * Every load touches only aligned words holding at least one byte of the
 * source, so none can cross into a page the source does not reach.
 */
	.text
	.set	noreorder
	.set	nomacro
	.set	mips32
	.set	softfloat

/* Words OFF to OFF+28 of the source into t0..t7: aligned or not. */
	.macro	load8 kind, off
	.irp	r, 0, 1, 2, 3, 4, 5, 6, 7
	.ifc	\kind, aligned
	lw	$t\r, (\off + 4 * \r)($a1)
	.else
	lwr	$t\r, (\off + 4 * \r)($a1)
	lwl	$t\r, (\off + 4 * \r + 3)($a1)
	.endif
	.endr
	.endm

/* t0..t7 into words OFF to OFF+28 of the destination. */
	.macro	store8 off
	.irp	r, 0, 1, 2, 3, 4, 5, 6, 7
	sw	$t\r, (\off + 4 * \r)($a0)
	.endr
	.endm

/* One loop over blocks of BYTES bytes while a1 is not END: all but the last
   group, then the last group's loads, the source's step, its stores, the
   branch and the destination's step. */
	.macro	blocks kind, bytes, end
	.set	off, 0
	.rept	\bytes / 32 - 1
	load8	\kind, off
	store8	off
	.set	off, off + 32
	.endr
	load8	\kind, off
	addiu	$a1, $a1, \bytes
	store8	off
	bne	$a1, \end, 1b
	addiu	$a0, $a0, \bytes
	.endm

	.globl	velmoraCopy
	.type	velmoraCopy, @function
	.ent	velmoraCopy
velmoraCopy:
	or	$t0, $a0, $a1
	andi	$t0, $t0, 3
	bnez	$t0, .Lunaligned
	move	$v0, $a0
	andi	$t8, $a2, 3		/* the last bytes, after the words */
	subu	$a2, $a2, $t8		/* the words' bytes */

	/* Both word-aligned. */
.Laligned:
	andi	$a3, $a2, 31		/* the words after the groups of eight */
	subu	$t9, $a2, $a3		/* the groups' bytes */
	beqz	$t9, .Lwords
	subu	$t0, $zero, $t9
	/* The first round starts as many groups into the block as the groups
	   fall short of whole blocks: both pointers go back by as much, and
	   the jump skips the 16 instructions of each group left out. */
	andi	$t0, $t0, 511
	lui	$t1, %hi(.Lblock)
	addiu	$t1, $t1, %lo(.Lblock)
	sll	$t2, $t0, 1
	addu	$t1, $t1, $t2
	addu	$t9, $a1, $t9		/* the source's end of the groups */
	subu	$a1, $a1, $t0
	jr	$t1
	subu	$a0, $a0, $t0
.Lblock:
1:	blocks	aligned, 512, $t9
	.ifne	. - .Lblock - (15 * 64 + 19 * 4)
	.error	"a group of the block is not 16 instructions"
	.endif

.Lwords:
	beqz	$a3, .Ltail
	addu	$a3, $a1, $a3
1:	lw	$t0, 0($a1)
	addiu	$a1, $a1, 4
	sw	$t0, 0($a0)
	bne	$a1, $a3, 1b
	addiu	$a0, $a0, 4

	/* The source's last bytes start a word: its first bytes, stored from
	   the top of the register down. */
.Ltail:
	beqz	$t8, .Lreturn
	addu	$a1, $a1, $t8
	addu	$a0, $a0, $t8
	lwl	$t0, -1($a1)
	jr	$ra
	swl	$t0, -1($a0)

.Lunaligned:
	sltiu	$t0, $a2, 4
	bnez	$t0, .Lbytes
	/* The bytes before the destination's next word. */
	subu	$t0, $zero, $a0
	andi	$t0, $t0, 3
	beqz	$t0, 1f
	subu	$a2, $a2, $t0
	lwr	$t1, 0($a1)
	lwl	$t1, 3($a1)
	swr	$t1, 0($a0)
	addu	$a1, $a1, $t0
	addu	$a0, $a0, $t0
1:	andi	$t8, $a2, 3
	subu	$a2, $a2, $t8
	andi	$t1, $a1, 3
	beqz	$t1, .Laligned

	/* The source is not aligned: a pair of partial loads per word. */
	andi	$a3, $a2, 127		/* the words after the blocks */
	subu	$t9, $a2, $a3
	beqz	$t9, .Lugroups
	addu	$t9, $a1, $t9
1:	blocks	unaligned, 128, $t9

.Lugroups:
	andi	$t9, $a3, 31
	subu	$a3, $a3, $t9
	beqz	$a3, .Luwords
	addu	$a3, $a1, $a3
1:	blocks	unaligned, 32, $a3

.Luwords:
	beqz	$t9, .Lutail
	addu	$t9, $a1, $t9
1:	lwr	$t0, 0($a1)
	lwl	$t0, 3($a1)
	addiu	$a1, $a1, 4
	sw	$t0, 0($a0)
	bne	$a1, $t9, 1b
	addiu	$a0, $a0, 4

	/* The source's last four bytes, of which the top ones are stored. */
.Lutail:
	beqz	$t8, .Lreturn
	addu	$a1, $a1, $t8
	addu	$a0, $a0, $t8
	lwr	$t0, -4($a1)
	lwl	$t0, -1($a1)
	jr	$ra
	swl	$t0, -1($a0)

.Lbytes:
	beqz	$a2, .Lreturn
	addu	$t9, $a1, $a2
1:	lbu	$t0, 0($a1)
	addiu	$a1, $a1, 1
	sb	$t0, 0($a0)
	bne	$a1, $t9, 1b
	addiu	$a0, $a0, 1
.Lreturn:
	jr	$ra
	nop
	.end	velmoraCopy
	.size	velmoraCopy, . - velmoraCopy
