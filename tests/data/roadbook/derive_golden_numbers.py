#!/usr/bin/env python3
# Derives the golden roadbook's distances and headings from the formulas, outside the program.
# Python floats are IEEE doubles; every operation is done in the order the formulas give.
# Usage: derive_golden_numbers.py golden.json (rewrites the derived members in place).
import math, re, sys
D2R = math.pi/180.0
R2D = 180.0/math.pi
def hav(lat1,lon1,lat2,lon2):
    p1=lat1*D2R; p2=lat2*D2R
    dp=(lat2-lat1)*D2R; dl=(lon2-lon1)*D2R
    a=math.sin(dp/2); b=math.sin(dl/2)
    s=a*a + math.cos(p1)*math.cos(p2)*(b*b)
    return 2.0*6371.0*math.asin(math.sqrt(s))
def brg(lat1,lon1,lat2,lon2):
    p1=lat1*D2R; l1=lon1*D2R; p2=lat2*D2R; l2=lon2*D2R
    dl=l2-l1
    y=math.sin(dl)*math.cos(p2)
    x=math.cos(p1)*math.sin(p2)-math.sin(p1)*math.cos(p2)*math.cos(dl)
    t=math.atan2(y,x)*R2D
    return math.fmod(t+360.0,360.0)  # t+360 > 0, so the remainder is never negative
P=[(45.0,7.0),(45.001,7.0),(45.002,7.001),(45.003,7.003)]
cum=[0.0]
for i in range(1,4): cum.append(cum[-1]+hav(*P[i-1],*P[i]))
notes=[0,2,3]
vals=[]
prev=None
for n,idx in enumerate(notes):
    kp=cum[idx]; kz=0.0 if n==0 else max(0.0,kp-prev); prev=kp
    cs=brg(*P[idx],*P[idx+1]) if idx+1<4 else None
    if idx in (0,3): bi,bo=180.0,0.0
    else: bi,bo=brg(*P[idx-1],*P[idx]),brg(*P[idx],*P[idx+1])
    vals.append(dict(km_prog=kp,km_parz=kz,cap_small=cs,bearing_in=bi,bearing_out=bo))
f=sys.argv[1]; s=open(f).read()
parts=s.split('"num": ')
for k,v in enumerate(vals):
    seg=parts[k+1]
    for key,x in v.items():
        t='null' if x is None else repr(x)
        seg=re.sub(r'("%s": )[^,\n]+'%key, lambda m:m.group(1)+t, seg, count=1)
    parts[k+1]=seg
open(f,'w').write('"num": '.join(parts))

