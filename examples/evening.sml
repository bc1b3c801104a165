Num	Effect	Color	Repeat	Content	Note	Modify	Dell	
1	BottomToTop	Default	1	Thank you, see you tomorrow		Modify	Dell	
2	Flash	Green	3	CLOSING AT 20:00		Modify	Dell	
