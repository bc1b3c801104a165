a	b	c	d	e	f	g	h	
1	A	1	0	1	HELLO		note	
