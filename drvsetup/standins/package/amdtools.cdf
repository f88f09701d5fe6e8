; amdtools.cdf - PLACEHOLDER catalog definition for the placeholder package.
[CatalogHeader]
Name=Amdtools.cat
ResultDir=.
PublicVersion=0x0000001
EncodingType=0x00010001
CATATTR1=0x10010001:OSAttr:2:6.0

[CatalogFiles]
<hash>amdtools.inf=amdtools.inf
<hash>amdtools.sys=amdtools.sys
<hash>AmdTools64.sys=AmdTools64.sys
